#include "core/poll/pin_lookup.hpp"

#include "core/service/api.hpp"
#include "core/store/db.hpp"

namespace kanvio {

PinByKeyResult pin_by_key(const std::string& key, const std::vector<Workspace>& workspaces,
                          std::stop_token stop) {
    PinByKeyResult result;
    // The project key is the typed one, letter case included; the issue key is the service's.
    const std::string project_key = key.substr(0, key.find('-'));
    for (const Workspace& w : workspaces) {
        if (stop.stop_requested()) return result;
        if (w.space.empty()) continue;
        if (w.key_unreadable) {
            // A locked keyring kept its key back: this space may well have the issue.
            Failure locked;
            locked.fault = FaultKind::KeyUnreadable;
            result.unasked.push_back({w.space, locked});
            continue;
        }
        if (w.apiKey.empty()) continue;
        try {
            const Json answer = api::get_issue(w.space, w.apiKey, key, service_domain(w));
            db::IssueRecord record = db::issue_record_from_json(answer, project_key, w.space);
            record.oldestUnreadCommentId.reset();
            db::add_pinned_issue(record);
            result.pinned = true;
            return result;
        } catch (...) {
            Failure failure = classify(std::current_exception(), RequestKind::Issue);
            // The space answered that it has no such issue: the next one may have it.
            if (failure.status == 404) continue;
            result.unasked.push_back({w.space, std::move(failure)});
        }
    }
    return result;
}

} // namespace kanvio
