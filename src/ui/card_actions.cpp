// What the user does to issues: open, pin and unpin from either list, and pin by key.
#include "ui/card_actions.hpp"

#include <QLineEdit>
#include <QRegularExpression>

#include "core/base/error.hpp"
#include "core/config/issue_address.hpp"
#include "core/poll/pin_lookup.hpp"
#include "core/store/db.hpp"
#include "ui/dialogs.hpp"
#include "ui/health_texts.hpp"
#include "ui/main_window.hpp"
#include "ui/opener.hpp"
#include "ui/texts.hpp"

namespace kanvio::ui {

KeyMatch match_issue_key(const QString& text) {
    // trimmed() removes every Unicode white space, the ideographic space included.
    const QString t = text.trimmed();
    if (t.isEmpty()) return {true, std::nullopt};
    // With Unicode properties, \d is any decimal digit (full-width ones included); the
    // project part stays ASCII.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9_]+-\\d+)"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(t);
    if (!m.hasMatch()) return {};
    return {false, m.captured(1)};
}

std::string unasked_reason(const Failure& failure) {
    // The faults a pass can meet too read as the status line names them.
    const auto as_health = [&] {
        health::State state;
        state.kind = failure.fault;
        state.detail = failure.detail; // a proxy's failure names the proxy
        return health_texts::fault({}, state, true).toStdString();
    };
    switch (failure.fault) {
    case FaultKind::KeyRefused:
    case FaultKind::KeyUnreadable:
    case FaultKind::ProxyFailed:
        return as_health();
    case FaultKind::RateLimited:
        return texts::PIN_UNASKED_RATE_LIMITED;
    case FaultKind::ServiceError:
        return texts::pin_unasked_service_error(failure.status);
    case FaultKind::Unreachable:
        return texts::PIN_UNASKED_NETWORK;
    default:
        break;
    }
    if (failure.status != 0) return texts::pin_unasked_status(failure.status);
    if (failure.category == ErrorCategory::Decode) return texts::PIN_UNASKED_ODD_ANSWER;
    if (failure.category == ErrorCategory::Store) return texts::PIN_UNASKED_STORE;
    return texts::PIN_UNASKED_OTHER;
}

void BacklogApp::_on_issue_open(const db::IssueRecord& issue) {
    const auto workspaces = _app.settings().workspaces();
    open_url(QString::fromStdString(issue_address(issue.space, service_domain(workspaces, issue.space),
                                                  issue.issueKey, issue.oldestUnreadCommentId)));
    // Opening from the pinned list never marks anything read.
    if (_current_tab != Tab::Unread) return;
    _guarded([&] { db::mark_issue_as_read(issue.id, issue.updated); });
    _refresh_all();
}

void BacklogApp::_on_unread_pin(const db::IssueRecord& issue) {
    _guarded([&] {
        const auto row = db::get_pinned_issue(issue.id);
        if (row && row->isPinned.value_or(0) == 1)
            db::remove_pinned_issue(issue.id); // a memo with text stays as a memo row
        else
            db::add_pinned_issue(issue); // a memo row's memo and pin time carry over
    });
    _refresh_all();
}

void BacklogApp::_on_pinned_unpin(const db::IssueRecord& issue) {
    _guarded([&] { db::remove_pinned_issue(issue.id); });
    _refresh_all();
}

void BacklogApp::_manual_pin() {
    const KeyMatch match = match_issue_key(_pin_entry->text());
    if (match.empty) return;
    if (!match.key) {
        dialogs().error(this, texts::TITLE_ERROR, texts::NO_ISSUE_KEY);
        return;
    }
    const std::string key = match.key->toStdString();
    const auto workspaces = _app.settings().workspaces();
    // The controls stay usable meanwhile; a second press starts a second lookup.
    _app.run_worker<PinByKeyResult>(
        "BacklogPinByKey", this,
        [key, workspaces](std::stop_token stop) { return pin_by_key(key, workspaces, stop); },
        [this](PinByKeyResult result) {
            if (!result.pinned) {
                // "Not found" only when every space could answer; otherwise say which could
                // not, and why, since the issue may well be there.
                QStringList lines;
                for (const UnaskedSpace& u : result.unasked)
                    lines << texts::pin_unasked_line(QString::fromStdString(u.space),
                                                     QString::fromStdString(unasked_reason(u.failure)));
                dialogs().error(this, texts::TITLE_ERROR,
                                lines.isEmpty() ? texts::ISSUE_NOT_FOUND : texts::pin_unasked(lines));
                return;
            }
            _pin_entry->clear();
            _refresh_all();
        });
}

} // namespace kanvio::ui
