// One poll pass: which issues and comments are new since each project's sync mark.
#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "core/api.hpp"
#include "core/build_settings.hpp"
#include "core/db.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/poller.hpp"

namespace kanvio {

namespace {

using timeutil::TimePoint;

constexpr auto PROJECT_PAUSE = std::chrono::milliseconds(500);
constexpr auto COMMENT_PAUSE = std::chrono::milliseconds(300);
constexpr auto FIRST_WINDOW = std::chrono::hours(24);
constexpr int READ_STATE_DAYS = 30;

const log::Channel& channel() {
    static const log::Channel c("poller");
    return c;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

[[noreturn]] void bad_reply(const std::string& text) {
    throw Error(ErrorCategory::Decode, text);
}

const Json& member(const Json& object, const char* key, const std::string& what) {
    if (!object.is_object()) bad_reply(what + " is not an object");
    const auto it = object.find(key);
    if (it == object.end()) bad_reply(what + " has no " + key);
    return *it;
}

std::int64_t int_member(const Json& object, const char* key, const std::string& what) {
    const Json& v = member(object, key, what);
    if (!v.is_number_integer()) bad_reply(what + ": " + key + " is not an integer");
    return v.get<std::int64_t>();
}

std::string text_member(const Json& object, const char* key, const std::string& what) {
    const Json& v = member(object, key, what);
    if (!v.is_string()) bad_reply(what + ": " + key + " is not a text");
    return v.get<std::string>();
}

// How errors name an issue: by its key when it has one.
std::string issue_label(const Json& issue) {
    if (issue.is_object()) {
        const auto key = issue.find("issueKey");
        if (key != issue.end() && key->is_string()) return "issue " + key->get<std::string>();
    }
    return "an issue";
}

// A time that must be there: empty or unreadable texts are errors of the reply.
TimePoint time_member(const Json& object, const char* key, const std::string& what) {
    const auto t = BacklogPoller::_parse_dt(text_member(object, key, what));
    if (!t) bad_reply(what + ": " + key + " is empty");
    return *t;
}

// What the comment step learns about one changed issue.
struct CommentFindings {
    bool notified = false;
    std::optional<std::int64_t> oldest_comment_id;
};

struct ProjectContext {
    const db::ProjectRecord& project;
    const Workspace& workspace;
    std::string domain;
    std::string notify_target;
    TimePoint threshold;
};

// The sync mark of a turn is taken before its issue list is requested, so an update made
// during the turn is later than the mark and the next pass finds it. The service writes
// whole seconds: an update in the mark's own second reads as that second, so the mark
// is the start of the previous whole second. What this reads again is not announced
// twice (the ledger's genuinely-new test).
std::string mark_before_request() {
    const auto t = std::chrono::floor<std::chrono::seconds>(timeutil::now()) - std::chrono::seconds(1);
    return timeutil::utc_iso(t);
}

} // namespace

std::optional<timeutil::TimePoint> BacklogPoller::_parse_dt(std::string_view s) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return std::nullopt;
    s = s.substr(first, s.find_last_not_of(SPACE) - first + 1);
    return timeutil::parse_dt(s);
}

namespace detail {

namespace {

// Comments newer than the threshold, newest first as listed. An error ends this step only;
// the findings keep what was set before it. False when the comments could not be read.
bool comment_step(PollClock& clock, const ProjectContext& ctx, std::int64_t issue_id,
                  CommentFindings& found) {
    try {
        clock.pause(COMMENT_PAUSE);
        const Json comments =
            api::get_comments(ctx.workspace.space, ctx.workspace.apiKey, issue_id, ctx.domain);
        if (!comments.is_array())
            bad_reply("the comment list of issue " + std::to_string(issue_id) + " is not a list");
        std::vector<const Json*> fresh;
        for (const Json& comment : comments) {
            if (time_member(comment, "created", "a comment") > ctx.threshold) fresh.push_back(&comment);
        }
        if (fresh.empty()) return true;
        found.oldest_comment_id = int_member(*fresh.back(), "id", "a comment");
        for (const Json* comment : fresh) {
            const auto it = comment->find("notifications");
            if (it == comment->end() || it->is_null()) continue;
            if (!it->is_array()) bad_reply("the notifications of a comment are not a list");
            for (const Json& notification : *it) {
                const Json& user = member(notification, "user", "a comment notification");
                const Json& id = member(user, "id", "a notified user");
                if (ctx.workspace.userId && id.is_number_integer() &&
                    id.get<std::int64_t>() == *ctx.workspace.userId)
                    found.notified = true;
            }
        }
        return true;
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        channel().error("Comment fetch failed: " + describe(std::current_exception()));
        return false;
    }
}

} // namespace

void PollerCore::do_poll() {
    // Read once: a change made while the pass runs applies from the next pass.
    const ConfigPtr config_ptr = config();
    const Config& cfg = *config_ptr;
    if (config_bool(cfg, "isPollingPaused")) return;
    const std::vector<Workspace> workspaces = config_workspaces(cfg);
    if (workspaces.empty()) return;
    std::map<std::string, Workspace> by_space;
    for (const Workspace& w : workspaces) {
        if (!w.space.empty()) by_space[w.space] = w; // a later one of the same space wins
    }
    const std::vector<db::ProjectRecord> projects = db::get_all_projects();
    if (projects.empty()) return;
    const std::string configured_target = config_string(cfg, "notifyTarget");
    const bool notify = config_bool(cfg, "enableDesktopNotification");

    try {
        for (std::size_t place = 0; place < projects.size(); ++place) {
            const db::ProjectRecord& project = projects[place];
            const auto ws = by_space.find(project.space);
            if (ws == by_space.end()) continue; // no workspace: no pause, no log, no mark
            const Workspace& workspace = ws->second;
            const std::string& key = project.projectKey;
            std::string domain = service_domain(workspace, project.domain);
            throw_if_stopped();
            if (place != 0) clock->pause(PROJECT_PAUSE);

            // The mark is written only when the whole turn succeeded, so a turn that missed
            // something is covered again by the next pass; the ledger's genuinely-new test
            // keeps that from announcing anything twice.
            std::optional<std::string> new_mark;
            std::optional<std::string> stored;
            try {
                stored = db::get_last_sync(key);
                std::optional<TimePoint> since;
                try {
                    if (stored) since = BacklogPoller::_parse_dt(*stored);
                } catch (...) {
                    // An unreadable mark would block the project for good: replace it.
                    new_mark = timeutil::utc_iso(timeutil::now());
                    throw;
                }
                const TimePoint threshold = since ? *since : timeutil::now() - FIRST_WINDOW;

                channel().info("Fetching [" + workspace.space + "] " + key);
                const std::string mark = mark_before_request();
                const Json issues = api::get_issues(workspace.space, workspace.apiKey, project.id, domain);
                if (!issues.is_array()) bad_reply("the issue list of " + key + " is not a list");
                channel().info("Got " + std::to_string(issues.size()) + " issues for " + key);

                const ProjectContext ctx{
                    project, workspace, domain,
                    project.notifyTarget.empty() ? configured_target : project.notifyTarget, threshold};
                bool complete = true;
                for (const Json& issue : issues) {
                    bool settled = false; // filed, or found not to have changed
                    try {
                        const std::string label = issue_label(issue);
                        if (time_member(issue, "updated", label) <= ctx.threshold) continue;
                        CommentFindings found;
                        // Filed all the same; but what the comments would have told (the
                        // anchor, the notified flag) is fetched again by the next pass.
                        if (!comment_step(*clock, ctx, int_member(issue, "id", label), found))
                            complete = false;
                        const bool is_new =
                            db::save_issue_to_db(workspace.space, key, issue, ctx.notify_target,
                                                 workspace.userId, found.notified, found.oldest_comment_id);
                        settled = true;
                        if (is_new && notify && on_new_unread) {
                            on_new_unread(NewUnread{text_member(issue, "issueKey", label), key,
                                                    workspace.space, text_member(issue, "summary", label),
                                                    domain, found.oldest_comment_id});
                        }
                    } catch (const Stopped&) {
                        throw;
                    } catch (...) {
                        // One bad issue never hides the others.
                        channel().error("Fetch error (" + key + "): " + describe(std::current_exception()));
                        if (!settled) complete = false;
                    }
                }
                if (complete) new_mark = mark;
            } catch (const Stopped&) {
                throw;
            } catch (...) {
                channel().error("Fetch error (" + key + "): " + describe(std::current_exception()));
            }
            if (new_mark)
                db::update_last_sync(key, *new_mark);
            else // said once per pass: a mark held for long is worth knowing about
                channel().error("Sync mark held (" + key + ") since " +
                                (stored && !stored->empty() ? *stored : std::string("none was written")));
        }
        db::cleanup_old_read_states(READ_STATE_DAYS);
    } catch (...) {
        if (on_poll_done) on_poll_done();
        throw;
    }
    if (on_poll_done) on_poll_done();
}

} // namespace detail

} // namespace kanvio
