// One project's turn of a poll pass: its issue list page by page, and for each changed
// issue its comments page by page, filed in the unread ledger.
#include "core/poll_turn.hpp"

#include <set>
#include <vector>

#include "core/error.hpp"

namespace kanvio::detail {

namespace {

using namespace std::chrono_literals;
using timeutil::TimePoint;

constexpr auto COMMENT_PAUSE = std::chrono::milliseconds(300);
constexpr auto FIRST_WINDOW = std::chrono::hours(24);
// Pages a turn may read past those it already handled before the cap held it; bounds a
// service that would ignore `offset`.
constexpr int PAGE_LIMIT = 100;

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

std::string utc_text(SysTime t) {
    return timeutil::utc_iso(std::chrono::floor<std::chrono::seconds>(t));
}

// One request of a turn: it waits for the space's limit of its kind first, and what the
// reply's headers say goes to the rate gate under that kind. A 429 ends the space for this pass.
template <class Request> api::Reply ask(const Turn& t, RateKind kind, Request&& request) {
    const std::string& space = t.workspace.space;
    await_limit(t.clock, t.memory, space, kind);
    try {
        api::Reply reply = request();
        t.memory.gate.observe(space, kind, reply.rate, std::chrono::system_clock::now());
        return reply;
    } catch (const RateLimitError& e) {
        const SysTime until = t.memory.gate.refuse(space, kind, e.rate(), std::chrono::system_clock::now());
        poller_channel().error("Request limit of [" + space + "] reached: it is asked nothing more until " +
                               utc_text(until));
        throw SpaceStop{Failure{FaultKind::RateLimited, e.what(), e.rate(), e.category(), e.status()}, until};
    } catch (const HttpStatusError& e) {
        t.memory.gate.observe(space, kind, e.rate(), std::chrono::system_clock::now());
        throw;
    }
}

// The sync mark of a turn, from the service's own clock: the Date of the first issue-list
// reply. The service stamps the reply after it read the list, so an update the list did not
// hold came after (Date - round trip); it writes whole seconds, hence the second less; and
// an update may be stamped a little before the list shows it, hence the margin. Only a
// reply without a readable Date falls back to this computer's time before the request.
std::string mark_from(const RateLimitInfo& rate, TimePoint sent, std::chrono::steady_clock::duration elapsed,
                      PassMemory& memory) {
    using namespace std::chrono;
    if (rate.date) {
        const sys_seconds date{seconds(*rate.date)};
        return timeutil::utc_iso(date - ceil<seconds>(elapsed) - 1s - MARK_MARGIN);
    }
    if (!memory.clock_warned) {
        memory.clock_warned = true;
        poller_channel().error("The service's replies carry no readable Date: sync marks follow this "
                               "computer's clock");
    }
    return timeutil::utc_iso(floor<seconds>(sent) - 1s - MARK_MARGIN);
}

// What the comment step learns about one changed issue.
struct CommentFindings {
    bool notified = false;
    std::optional<std::int64_t> oldest_comment_id;
};

// Comments newer than the threshold, newest first, page by page while a whole page is new.
// An error ends this step only (unless it holds for the whole space); the findings keep
// what was set before it. False when the comments could not be read, with the reason.
bool comment_step(const Turn& t, TimePoint threshold, std::int64_t issue_id, CommentFindings& found,
                  std::optional<Failure>& failure) {
    const Workspace& ws = t.workspace;
    try {
        std::optional<std::int64_t> max_id;
        for (int page = 1;; ++page) {
            t.clock.pause(COMMENT_PAUSE);
            const api::Reply reply = ask(t, RateKind::Read, [&] {
                return api::get_comments_page(ws.space, ws.apiKey, issue_id, t.domain, max_id);
            });
            const Json& comments = reply.body;
            if (!comments.is_array())
                bad_reply("the comment list of issue " + std::to_string(issue_id) + " is not a list");
            std::vector<const Json*> fresh;
            for (const Json& comment : comments) {
                if (time_member(comment, "created", "a comment") > threshold) fresh.push_back(&comment);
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
                    if (ws.userId && id.is_number_integer() && id.get<std::int64_t>() == *ws.userId)
                        found.notified = true;
                }
            }
            // Older comments may be new too only when this whole, full page was.
            if (fresh.size() < comments.size() || comments.size() < static_cast<std::size_t>(api::PAGE_SIZE))
                return true;
            if (page == PAGE_CAP) {
                poller_channel().error("More than " + std::to_string(PAGE_CAP * api::PAGE_SIZE) +
                                       " new comments on issue " + std::to_string(issue_id) +
                                       ": the older ones are not looked at");
                return true;
            }
            max_id = *found.oldest_comment_id - 1;
            if (*max_id < 0) return true;
        }
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::Comments);
        if (is_space_wide(f.fault)) throw SpaceStop{f, std::nullopt};
        poller_channel().error("Comment fetch failed: " + f.detail);
        if (!failure) failure = std::move(f);
        return false;
    }
}

// A 404 for a project's issue list: the project is gone, or the whole space is. The key
// owner's user exists in every space, so asking for it tells the two apart.
Failure gone(const Turn& t, Failure failure) {
    const Workspace& ws = t.workspace;
    try {
        ask(t, RateKind::Read, [&] { return api::Reply{api::get_myself(ws.space, ws.apiKey, t.domain), {}}; });
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::Myself);
        if (f.fault != FaultKind::SpaceNotFound) return failure; // cannot tell: say what was seen
        return f;
    }
    return failure;
}

// How a turn tells issues apart across pages: their id as the service wrote it.
std::string id_text(const Json& issue) {
    if (!issue.is_object()) return issue.dump();
    const auto it = issue.find("id");
    return it == issue.end() ? std::string("none") : it->dump();
}

// A member as the service wrote it, for comparing replies (an absent one is "none").
std::string raw_member(const Json& issue, const char* key) {
    if (!issue.is_object()) return "none";
    const auto it = issue.find(key);
    return it == issue.end() ? std::string("none") : it->dump();
}

// Where an issue stands in the list: the same issue at the same `updated`.
std::string place_of(const Json& issue) {
    return id_text(issue) + "@" + raw_member(issue, "updated");
}

// A project's issue list as one turn read it, before any comment list.
struct Listing {
    std::vector<Json> issues; // newest first, each issue once
    std::string mark;         // from the first page's reply
    bool shifted = false;     // the list moved between two of its pages
    bool capped = false;      // more pages of changes than a turn reads
};

// Reads the pages back to back, each overlapping the one before by its last issue: should
// an issue above the boundary go (deleted, moved to another project) or the order change,
// the overlap or a repeated issue tells, and the mark holds so that the next pass reads
// again what may have slid past a page's end.
Listing read_pages(const Turn& t, TimePoint threshold, const std::optional<PassMemory::Backlog>& backlog) {
    const Workspace& ws = t.workspace;
    const std::string& key = t.project.projectKey;
    Listing out;
    std::set<std::string> seen;
    std::string boundary;
    std::int64_t offset = 0;
    int pages = 0;
    int worked = 0; // changed issues not handled by the turn before (see Backlog)
    for (;;) {
        if (pages > 0) t.clock.pause(PROJECT_PAUSE);
        const TimePoint sent = timeutil::now();
        const auto started = std::chrono::steady_clock::now();
        const api::Reply reply = ask(t, RateKind::Search, [&] {
            return api::get_issues_page(ws.space, ws.apiKey, t.project.id, t.domain, offset);
        });
        if (pages == 0) out.mark = mark_from(reply.rate, sent, std::chrono::steady_clock::now() - started, t.memory);
        ++pages;
        const Json& issues = reply.body;
        if (!issues.is_array()) bad_reply("the issue list of " + key + " is not a list");
        poller_channel().info("Got " + std::to_string(issues.size()) + " issues for " + key);

        std::size_t first = 0;
        if (pages > 1) {
            if (!issues.empty() && place_of(issues.front()) == boundary)
                first = 1;
            else
                out.shifted = true;
        }
        bool reached_threshold = false;
        for (std::size_t i = first; i < issues.size(); ++i) {
            const Json& issue = issues[i];
            if (!seen.insert(id_text(issue)).second) {
                out.shifted = true; // listed twice: the order changed between two pages
                continue;
            }
            try {
                const TimePoint updated = time_member(issue, "updated", issue_label(issue));
                if (updated <= threshold)
                    reached_threshold = true;
                else if (!(backlog && updated > backlog->oldest && updated <= backlog->handled_until))
                    ++worked;
            } catch (const Error&) {
                ++worked; // a bad issue is reported where the issues are handled
            }
            out.issues.push_back(issue);
        }
        // A full page of changes only: older ones may have changed too.
        if (reached_threshold || issues.size() < static_cast<std::size_t>(api::PAGE_SIZE)) break;
        if (worked >= ISSUE_CAP || pages >= PAGE_LIMIT) {
            out.capped = true;
            break;
        }
        boundary = place_of(issues.back());
        offset += static_cast<std::int64_t>(issues.size()) - 1;
    }
    return out;
}

} // namespace

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

const log::Channel& poller_channel() {
    static const log::Channel c("poller");
    return c;
}

void await_limit(PollClock& clock, PassMemory& memory, const std::string& space, RateKind kind) {
    const SysTime now = std::chrono::system_clock::now();
    const auto at = memory.gate.ready_at(space, kind, now);
    if (!at) return;
    if (*at - now > LONGEST_LIMIT_WAIT) {
        const std::string text =
            "Request limit of [" + space + "] resets at " + utc_text(*at) + ": not waited for in this pass";
        poller_channel().error(text);
        throw SpaceStop{Failure{FaultKind::RateLimited, text, {}, std::nullopt, 0}, *at};
    }
    poller_channel().error("Request limit of [" + space + "]: waiting until " + utc_text(*at) +
                           " for its reset");
    clock.pause(std::chrono::ceil<std::chrono::milliseconds>(*at - now));
}

ProjectOutcome run_turn(const Turn& t) {
    const db::ProjectRecord& project = t.project;
    const Workspace& ws = t.workspace;
    const std::string& key = project.projectKey;
    const std::string turn_key = ws.space + "/" + key;
    ProjectOutcome out{key, FaultKind::None, {}, {}};

    // The mark is written only when the whole turn succeeded, so a turn that missed
    // something is covered again by the next pass; the ledger's genuinely-new test
    // keeps that from announcing anything twice.
    std::optional<std::string> new_mark;
    std::optional<std::string> stored;
    bool capped = false;
    bool unmonitored = false; // the project was removed while its turn ran
    auto say_held = [&] { // said once per pass: a mark held for long is worth knowing about
        poller_channel().error("Sync mark held (" + key + ") since " +
                               (stored && !stored->empty() ? *stored : std::string("none was written")));
    };
    try {
        stored = db::get_last_sync(key);
        std::optional<TimePoint> since;
        if (stored) {
            try {
                since = BacklogPoller::_parse_dt(*stored);
            } catch (const Error& e) {
                // Read as "no mark": the project goes on, and its mark is written anew.
                poller_channel().error("Sync mark of " + key + " is unreadable (" + e.what() +
                                       "): the last day is looked at");
            }
        }
        const TimePoint threshold = since ? *since : timeutil::now() - FIRST_WINDOW;
        std::optional<PassMemory::Backlog> backlog;
        if (const auto it = t.memory.backlogs.find(turn_key); it != t.memory.backlogs.end()) backlog = it->second;

        poller_channel().info("Fetching [" + ws.space + "] " + key);
        const Listing listing = read_pages(t, threshold, backlog);
        bool complete = !listing.shifted;
        if (listing.shifted)
            poller_channel().error("The issue list of " + key +
                                   " changed while its pages were read: the next pass reads it again");

        const std::map<std::string, PassMemory::Failing> failed_before = t.memory.failing[turn_key];
        std::map<std::string, PassMemory::Failing> failing; // what fails in this turn
        const std::map<std::int64_t, std::string> recent = t.memory.recent[turn_key];
        std::map<std::int64_t, std::string> settled; // issue id -> `updated`, for the next turn
        std::optional<TimePoint> last_seen;          // the oldest issue looked at
        for (const Json& issue : listing.issues) {
            const std::string label = issue_label(issue);
            const std::string failing_key = id_text(issue);
            const std::string updated_raw = raw_member(issue, "updated");
            int turns_failed = 0;
            if (const auto f = failed_before.find(failing_key);
                f != failed_before.end() && f->second.updated == updated_raw)
                turns_failed = f->second.turns;
            // A failure of this issue in this turn, counted once. True while it holds the
            // mark; at the last of SETTLE_AFTER turns in a row it is settled as it is.
            std::optional<bool> holds;
            auto failed = [&]() -> bool {
                if (holds) return *holds;
                failing[failing_key] = {updated_raw, turns_failed + 1};
                holds = turns_failed + 1 < SETTLE_AFTER;
                if (!*holds) {
                    poller_channel().error("Fetch error (" + key + "): " + label + " failed in " +
                                           std::to_string(SETTLE_AFTER) +
                                           " turns in a row at the same update: settled without what failed");
                    out.settled_incomplete.push_back(label);
                }
                return *holds;
            };
            bool filed = false; // filed, or found not to have changed
            try {
                const TimePoint updated = time_member(issue, "updated", label);
                if (updated <= threshold) continue;
                last_seen = updated;
                // Handled by the turn that stopped at the cap, and not changed since.
                if (backlog && updated > backlog->oldest && updated <= backlog->handled_until) continue;
                if (turns_failed >= SETTLE_AFTER) { // settled by an earlier turn
                    failing[failing_key] = {updated_raw, turns_failed};
                    continue;
                }
                const std::int64_t id = int_member(issue, "id", label);
                const std::string updated_text = text_member(issue, "updated", label);
                // Already seen at this very update (the mark's margin lists it again).
                if (turns_failed == 0) {
                    const auto r = recent.find(id);
                    if ((r != recent.end() && r->second == updated_text) || db::holds_update(id, updated_text)) {
                        settled[id] = updated_text;
                        continue;
                    }
                }
                CommentFindings found;
                std::optional<Failure> comment_failure;
                // Filed all the same; but what the comments would have told (the anchor, the
                // notified flag) is fetched again by the next pass, up to SETTLE_AFTER turns.
                const bool comments_read = comment_step(t, threshold, id, found, comment_failure);
                if (!comments_read) {
                    if (failed()) complete = false;
                    if (out.fault == FaultKind::None && comment_failure) {
                        out.fault = comment_failure->fault;
                        out.detail = comment_failure->detail;
                    }
                }
                const std::optional<bool> is_new =
                    db::save_issue_if_monitored(ws.space, key, issue, t.notify_target, ws.userId, found.notified,
                                                found.oldest_comment_id);
                if (!is_new) {
                    unmonitored = true;
                    break;
                }
                filed = true;
                if (comments_read) settled[id] = updated_text;
                if (*is_new && t.notify && t.on_new_unread) {
                    t.on_new_unread(NewUnread{text_member(issue, "issueKey", label), key, ws.space,
                                              text_member(issue, "summary", label), t.domain,
                                              found.oldest_comment_id});
                }
            } catch (const Stopped&) {
                throw;
            } catch (const SpaceStop&) {
                throw;
            } catch (...) {
                // One bad issue never hides the others.
                const std::string text = describe(std::current_exception());
                poller_channel().error("Fetch error (" + key + "): " + text);
                if (!filed && failed()) {
                    complete = false;
                    if (out.fault == FaultKind::None) {
                        out.fault = FaultKind::Other;
                        out.detail = text;
                    }
                }
            }
        }
        if (unmonitored) {
            poller_channel().info(key + " is no longer monitored: its turn ends unfiled");
            t.memory.failing.erase(turn_key);
            t.memory.recent.erase(turn_key);
            t.memory.backlogs.erase(turn_key);
            return out;
        }
        if (failing.empty())
            t.memory.failing.erase(turn_key);
        else
            t.memory.failing[turn_key] = std::move(failing);

        if (listing.capped) {
            capped = true;
            poller_channel().error("More than " + std::to_string(ISSUE_CAP) + " changed issues in " + key +
                                   ": sync mark held, the rest comes next pass");
            // What this turn and the one before it handled is skipped next time; a turn that
            // missed something leaves nothing to skip, so the next one looks at all again.
            const auto until = BacklogPoller::_parse_dt(listing.mark);
            if (complete && last_seen && until)
                t.memory.backlogs[turn_key] = {*last_seen, *until};
            else
                t.memory.backlogs.erase(turn_key);
        } else if (complete) {
            new_mark = listing.mark;
            t.memory.backlogs.erase(turn_key);
        }
        // The next turn lists again what is newer than its threshold: remember only that.
        const auto next_threshold = new_mark ? BacklogPoller::_parse_dt(*new_mark) : std::optional(threshold);
        std::erase_if(settled, [&](const auto& entry) {
            const auto at = BacklogPoller::_parse_dt(entry.second);
            return !next_threshold || !at || *at <= *next_threshold;
        });
        if (settled.empty())
            t.memory.recent.erase(turn_key);
        else
            t.memory.recent[turn_key] = std::move(settled);
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        say_held();
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::IssueList);
        if (f.fault == FaultKind::ProjectGone) f = gone(t, std::move(f));
        poller_channel().error("Fetch error (" + key + "): " + f.detail);
        if (is_space_wide(f.fault)) {
            say_held();
            throw SpaceStop{f, std::nullopt};
        }
        out.fault = f.fault;
        out.detail = f.detail;
    }
    if (new_mark)
        db::update_last_sync_if_monitored(key, *new_mark);
    else if (!capped)
        say_held();
    return out;
}

} // namespace kanvio::detail
