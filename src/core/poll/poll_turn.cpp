// One project's turn of a poll pass: its issue list page by page, and for each changed
// issue its comments page by page, filed in the unread ledger.
#include "core/poll/poll_turn.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "core/base/error.hpp"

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
    std::optional<std::int64_t> newest_comment_id;
};

// Comments newer than `since` and than the newest comment counted before (`counted`), newest
// first, page by page while a whole page is new: a comment is counted once, whatever later
// updates of the issue list it again. The failure, when the comments could not be read.
std::optional<Failure> comment_step(const Turn& t, TimePoint since, std::optional<std::int64_t> counted,
                                    std::int64_t issue_id, CommentFindings& found) {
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
                if (time_member(comment, "created", "a comment") <= since) continue;
                if (counted && int_member(comment, "id", "a comment") <= *counted) continue;
                fresh.push_back(&comment);
            }
            if (fresh.empty()) return std::nullopt;
            if (!found.newest_comment_id)
                found.newest_comment_id = int_member(*fresh.front(), "id", "a comment");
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
                return std::nullopt;
            if (page == PAGE_CAP) {
                poller_channel().error("More than " + std::to_string(PAGE_CAP * api::PAGE_SIZE) +
                                       " new comments on issue " + std::to_string(issue_id) +
                                       ": the older ones are not looked at");
                return std::nullopt;
            }
            max_id = *found.oldest_comment_id - 1;
            if (*max_id < 0) return std::nullopt;
        }
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::Comments);
        if (is_space_wide(f.fault)) throw SpaceStop{f, std::nullopt};
        poller_channel().error("Comment fetch failed: " + f.detail);
        return f;
    }
}

bool unreachable_kind(FaultKind fault) {
    return fault == FaultKind::Unreachable || fault == FaultKind::ProxyFailed;
}

// A 404 for a project's issue list: the project is gone, or the whole space is. The key
// owner's user exists in every space, so asking for it tells the two apart.
Failure gone(const Turn& t, Failure failure) {
    const Workspace& ws = t.workspace;
    try {
        ask(t, RateKind::Read, [&] { return api::get_myself_reply(ws.space, ws.apiKey, t.domain); });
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
    TimePoint listed_at;      // the service's time of the first page's reply (or ours)
    bool shifted = false;     // the list moved between two of its pages
    bool capped = false;      // more pages of changes than a turn reads
};

// Reads the pages back to back, each overlapping the one before by its last issue: should
// an issue above the boundary go (deleted, moved to another project) or the order change,
// the overlap or a repeated issue tells, and the mark holds so that the next pass reads
// again what may have slid past a page's end. With a constant list, matching overlaps and no
// issue listed twice mean every place of the list was read once, so a run of equal
// `updated` that the service orders anew between two pages cannot hide an issue either.
Listing read_pages(const Turn& t, TimePoint threshold) {
    const Workspace& ws = t.workspace;
    const std::string& key = t.project.projectKey;
    Listing out;
    std::set<std::string> seen;
    std::string boundary;
    std::int64_t offset = 0;
    int pages = 0;
    int worked = 0; // changed issues the store does not know at their update yet
    for (;;) {
        if (pages > 0) t.clock.pause(PROJECT_PAUSE);
        const TimePoint sent = timeutil::now();
        const auto started = std::chrono::steady_clock::now();
        const api::Reply reply = ask(t, RateKind::Search, [&] {
            return api::get_issues_page(ws.space, ws.apiKey, t.project.id, t.domain, offset);
        });
        if (pages == 0) {
            out.mark = mark_from(reply.rate, sent, std::chrono::steady_clock::now() - started, t.memory);
            out.listed_at = reply.rate.date ? TimePoint(std::chrono::seconds(*reply.rate.date)) : sent;
        }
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
        std::vector<std::pair<std::int64_t, std::string>> changed; // id, `updated` as written
        for (std::size_t i = first; i < issues.size(); ++i) {
            const Json& issue = issues[i];
            if (!seen.insert(id_text(issue)).second) {
                out.shifted = true; // listed twice: the order changed between two pages
                continue;
            }
            try {
                if (time_member(issue, "updated", issue_label(issue)) <= threshold)
                    reached_threshold = true;
                else
                    changed.emplace_back(int_member(issue, "id", issue_label(issue)),
                                         text_member(issue, "updated", issue_label(issue)));
            } catch (const Error&) {
                ++worked; // a bad issue is reported where the issues are handled
            }
            out.issues.push_back(issue);
        }
        // What an earlier turn filed or put aside at the same update is no work: a turn after
        // one that stopped at the cap goes on deeper.
        std::vector<std::int64_t> ids;
        for (const auto& c : changed)
            ids.push_back(c.first);
        const auto known = db::known_updates(ids);
        for (const auto& [id, updated] : changed) {
            const auto k = known.find(id);
            if (k == known.end() || k->second != updated) ++worked;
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

std::chrono::minutes retry_delay(int failures) {
    const int shift = std::clamp(failures - 1, 0, 3);
    return std::min(std::chrono::minutes(1 << shift), std::chrono::minutes(5));
}

namespace {

// One project's turn, step by step; run_turn below is its whole.
class TurnRunner {
public:
    explicit TurnRunner(const Turn& t)
        : _t(t), _key(t.project.projectKey), _space(t.workspace.space), _out{_key, FaultKind::None, {}} {}

    ProjectOutcome run();

private:
    enum class Step { Done, Ended, Unmonitored };

    // A changed issue of the list; `older` is its put-aside entry at an earlier update.
    Step changed_issue(const Json& issue, TimePoint threshold, const std::optional<db::PutAside>& older);
    // Put-aside issues whose time has come, RETRIES_PER_TURN at most.
    Step retries(std::vector<db::PutAside> entries);
    // Files what the comment step found; false when the project is no longer monitored.
    bool file(const Json& issue, const std::string& target, const CommentFindings& found,
              bool told_before = false);
    // A failure of the unreachable kind: true when the turn must end (see UNREACHABLE_IN_A_ROW).
    bool unreachable(const Failure& f);
    void answered() { _t.run.unreachable[_space] = 0; }
    void put_aside(const Json& issue, const std::string& label, TimePoint since,
                   const std::optional<db::PutAside>& older, const std::string& reason);
    void give_up(const db::PutAside& entry, const std::string& label);
    void fault(FaultKind kind, const std::string& detail) {
        if (_out.fault == FaultKind::None) {
            _out.fault = kind;
            _out.detail = detail;
        }
    }
    SysTime wall_now() const { return _t.clock.wall_now(); }
    void say_held(const std::optional<std::string>& stored) const {
        poller_channel().error("Sync mark held (" + _key + ") since " +
                               (stored && !stored->empty() ? *stored : std::string("none was written")));
    }

    const Turn& _t;
    const std::string& _key;
    const std::string& _space;
    ProjectOutcome _out;
    bool _complete = true;           // every changed issue filed, put aside or known: the mark may move
    std::set<std::int64_t> _handled; // put-aside entries this turn already dealt with
    TimePoint _listed_at{};          // see Listing
    bool _filed = false;             // the issue in hand is filed (telling it may still fail)
};

ProjectOutcome TurnRunner::run() {
    // The mark is written only when the whole turn succeeded, so a turn that missed
    // something is covered again by the next pass; the store's record of what was filed
    // keeps that from announcing anything twice.
    std::optional<std::string> new_mark;
    std::optional<std::string> stored;
    try {
        stored = db::get_last_sync(_key);
        std::optional<TimePoint> since;
        if (stored) {
            try {
                since = BacklogPoller::_parse_dt(*stored);
            } catch (const Error& e) {
                // Read as "no mark": the project goes on, and its mark is written anew.
                poller_channel().error("Sync mark of " + _key + " is unreadable (" + e.what() +
                                       "): the last day is looked at");
            }
        }
        const TimePoint threshold = since ? *since : timeutil::now() - FIRST_WINDOW;

        poller_channel().info("Fetching [" + _space + "] " + _key);
        const Listing listing = read_pages(_t, threshold);
        _listed_at = listing.listed_at;
        answered();
        _complete = !listing.shifted && !listing.capped;
        if (listing.shifted)
            poller_channel().error("The issue list of " + _key +
                                   " changed while its pages were read: the next pass reads it again");
        if (listing.capped)
            poller_channel().error("More than " + std::to_string(ISSUE_CAP) + " changed issues in " + _key +
                                   ": sync mark held, the rest comes next pass");

        std::vector<db::PutAside> aside = db::get_put_aside(_space, _key);
        // The put-aside entry of an issue as listed at the same update, if any: its retry
        // is its own, with the issue as the list gives it now (the service may have mended it).
        auto aside_at = [&](const Json& issue) -> db::PutAside* {
            for (db::PutAside& a : aside)
                if (id_text(issue) == std::to_string(a.id) &&
                    raw_member(issue, "updated") == Json(a.updated).dump())
                    return &a;
            return nullptr;
        };

        Step step = Step::Done;
        for (const Json& issue : listing.issues) {
            if (_t.run.out_of_time(_t.clock)) {
                _out.cut_short = true;
                _complete = false;
                break;
            }
            const std::string label = issue_label(issue);
            _filed = false;
            if (db::PutAside* same = aside_at(issue)) {
                same->issue = issue;
                continue;
            }
            try {
                if (time_member(issue, "updated", label) <= threshold) continue;
                const std::int64_t id = int_member(issue, "id", label);
                const std::string updated = text_member(issue, "updated", label);
                std::optional<db::PutAside> older;
                if (const auto a = std::find_if(aside.begin(), aside.end(),
                                                [&](const db::PutAside& e) { return e.id == id; });
                    a != aside.end()) {
                    older = *a;
                    _handled.insert(id);
                }
                // Already filed at this very update (the mark's margin lists it again), or
                // read since: a put-aside older update of it is no news either.
                if (db::holds_update(id, updated)) {
                    if (older) db::drop_put_aside(id);
                    continue;
                }
                step = changed_issue(issue, threshold, older);
            } catch (const Stopped&) {
                throw;
            } catch (const SpaceStop&) {
                throw;
            } catch (...) {
                // One bad issue never hides the others: it waits on the put-aside list (unless
                // it was filed and only telling it failed).
                const std::string text = describe(std::current_exception());
                poller_channel().error("Fetch error (" + _key + "): " + text);
                if (_filed) continue;
                try {
                    put_aside(issue, label, threshold, std::nullopt, text);
                } catch (const Error& e) {
                    if (e.category() == ErrorCategory::Decode) {
                        // Without an id or a time it can never be filed: holding the mark
                        // for it would hold every later update back.
                        poller_channel().error("Fetch error (" + _key + "): " + label +
                                               " is left out: " + e.what());
                    } else {
                        _complete = false; // not even set aside: the next pass lists it again
                        fault(FaultKind::Other, text);
                    }
                }
            }
            if (step != Step::Done) break;
        }
        if (step == Step::Done && !_out.cut_short) {
            std::erase_if(aside, [&](const db::PutAside& a) { return _handled.contains(a.id); });
            step = retries(std::move(aside));
        }
        if (step == Step::Unmonitored) {
            poller_channel().info(_key + " is no longer monitored: its turn ends unfiled");
            return _out;
        }
        if (step == Step::Ended) _complete = false;
        if (_complete) new_mark = listing.mark;
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        say_held(stored);
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::IssueList);
        if (f.fault == FaultKind::ProjectGone) f = gone(_t, std::move(f));
        poller_channel().error("Fetch error (" + _key + "): " + f.detail);
        if (is_space_wide(f.fault) ||
            (unreachable(f) && _t.run.unreachable[_space] >= UNREACHABLE_IN_A_ROW)) {
            say_held(stored);
            throw SpaceStop{f, std::nullopt};
        }
        fault(f.fault, f.detail);
    }
    if (new_mark)
        db::update_last_sync_if_monitored(_key, *new_mark);
    else
        say_held(stored);
    return _out;
}

TurnRunner::Step TurnRunner::changed_issue(const Json& issue, TimePoint threshold,
                                           const std::optional<db::PutAside>& older) {
    const std::string label = issue_label(issue);
    const std::int64_t id = int_member(issue, "id", label);
    // Comments after the older update's threshold still count: they were never read.
    TimePoint since = threshold;
    if (older) {
        if (const auto t = BacklogPoller::_parse_dt(older->since)) since = std::min(since, *t);
    }
    const auto seen = db::get_seen_issue(id);
    CommentFindings found;
    if (const auto failure =
            comment_step(_t, since, seen ? seen->newest_comment_id : std::nullopt, id, found)) {
        if (unreachable_kind(failure->fault)) {
            _complete = false; // not its own failure: the next pass lists it again
            return unreachable(*failure) ? Step::Ended : Step::Done;
        }
        answered();
        if (failure->category == ErrorCategory::HttpStatus && failure->status == 404) {
            // Gone between the list and its comments (deleted, or out of sight): its change is
            // filed as it was listed, but no comment can ever be read for "notified".
            poller_channel().error("Fetch error (" + _key + "): the comments of " + label + " are gone");
            if (older) db::drop_put_aside(id);
            if (_t.notify_target != "notified" && !file(issue, _t.notify_target, CommentFindings{}))
                return Step::Unmonitored;
            return Step::Done;
        }
        put_aside(issue, label, since, older, failure->detail);
        // Where the notify target does not hang on the comments, the update is told now, its
        // anchor left for the retry to find; "notified" has to wait for them.
        if (_t.notify_target != "notified" && !file(issue, _t.notify_target, CommentFindings{}))
            return Step::Unmonitored;
        return Step::Done;
    }
    answered();
    if (!file(issue, _t.notify_target, found)) return Step::Unmonitored;
    if (older) db::drop_put_aside(id);
    return Step::Done;
}

bool TurnRunner::file(const Json& issue, const std::string& target, const CommentFindings& found,
                      bool told_before) {
    const Workspace& ws = _t.workspace;
    const std::string label = issue_label(issue);
    // The service writes whole seconds: a list read within the update's second may not show
    // a second change of that second, which will carry the same `updated`.
    const bool settled = time_member(issue, "updated", label) + std::chrono::seconds(1) <= _listed_at;
    const std::optional<bool> is_new =
        db::file_update(db::Filing{_space, _key, &issue, target, ws.userId, found.notified,
                                   found.oldest_comment_id, found.newest_comment_id, settled, told_before});
    if (!is_new) return false;
    _filed = true;
    if (*is_new && _t.notify && _t.on_new_unread) {
        _t.on_new_unread(NewUnread{text_member(issue, "issueKey", label), _key, _space,
                                   text_member(issue, "summary", label), _t.domain, found.oldest_comment_id});
    }
    return true;
}

bool TurnRunner::unreachable(const Failure& f) {
    if (!unreachable_kind(f.fault)) return false;
    const int in_a_row = ++_t.run.unreachable[_space];
    fault(f.fault, f.detail);
    if (in_a_row < UNREACHABLE_IN_A_ROW) return false;
    poller_channel().error("[" + _space + "] did not answer " + std::to_string(in_a_row) +
                           " times in a row: the turn of " + _key + " ends, its sync mark held");
    return true;
}

void TurnRunner::put_aside(const Json& issue, const std::string& label, TimePoint since,
                           const std::optional<db::PutAside>& older, const std::string& reason) {
    db::PutAside entry;
    entry.id = int_member(issue, "id", label);
    entry.space = _space;
    entry.project_key = _key;
    entry.issue = issue;
    entry.updated = text_member(issue, "updated", label);
    entry.since = timeutil::utc_iso(since);
    const SysTime now = wall_now();
    entry.first_failed = older ? older->first_failed : utc_text(now);
    entry.failures = (older ? older->failures : 0) + 1;
    entry.next_try = utc_text(now + retry_delay(entry.failures));
    entry.reason = reason;
    db::put_aside(entry);
    _out.put_aside.push_back(label);
    poller_channel().error("Fetch error (" + _key + "): " + label + " is put aside (" + reason +
                           "): tried again on its own from " + entry.next_try);
}

TurnRunner::Step TurnRunner::retries(std::vector<db::PutAside> entries) {
    const SysTime now = wall_now();
    int tried = 0;
    for (const db::PutAside& entry : entries) {
        const auto due = BacklogPoller::_parse_dt(entry.next_try);
        if (due && *due > now) continue;
        if (tried == RETRIES_PER_TURN || _t.run.out_of_time(_t.clock)) break;
        ++tried;
        const std::string label = issue_label(entry.issue);
        try {
            const auto since = BacklogPoller::_parse_dt(entry.since);
            const auto seen = db::get_seen_issue(entry.id);
            CommentFindings found;
            const auto failure = comment_step(_t, since.value_or(timeutil::now() - FIRST_WINDOW),
                                              seen ? seen->newest_comment_id : std::nullopt, entry.id, found);
            if (failure && unreachable_kind(failure->fault))
                return unreachable(*failure) ? Step::Ended : Step::Done;
            answered();
            if (!failure) {
                // Under any other target it was told when it was put aside.
                if (!file(entry.issue, _t.notify_target, found, _t.notify_target != "notified"))
                    return Step::Unmonitored;
                db::drop_put_aside(entry.id);
                poller_channel().error("Fetch error (" + _key + "): " + label +
                                       " could be read again: filed");
                continue;
            }
            if (failure->category == ErrorCategory::HttpStatus && failure->status == 404) {
                poller_channel().error("Fetch error (" + _key + "): " + label + " is gone: not filed");
                db::drop_put_aside(entry.id);
                continue;
            }
            db::PutAside next = entry;
            ++next.failures;
            next.reason = failure->detail;
            next.next_try = utc_text(now + retry_delay(next.failures));
            const auto first = BacklogPoller::_parse_dt(next.first_failed);
            if (next.failures >= GIVE_UP_MIN_FAILURES && (!first || now - *first >= GIVE_UP_AFTER)) {
                give_up(next, label);
                continue;
            }
            db::put_aside(next);
        } catch (const Stopped&) {
            throw;
        } catch (const SpaceStop&) {
            throw;
        } catch (...) {
            // The stored issue cannot be filed at all: it stays until it is given up.
            poller_channel().error("Fetch error (" + _key + "): " + label + ": " +
                                   describe(std::current_exception()));
            db::PutAside next = entry;
            ++next.failures;
            next.reason = describe(std::current_exception());
            next.next_try = utc_text(now + retry_delay(next.failures));
            const auto first = BacklogPoller::_parse_dt(next.first_failed);
            if (next.failures >= GIVE_UP_MIN_FAILURES && (!first || now - *first >= GIVE_UP_AFTER)) {
                _out.given_up.push_back(label + ": " + next.reason);
                poller_channel().error("Fetch error (" + _key + "): " + label + " is given up and left out");
                db::drop_put_aside(entry.id);
            } else {
                db::put_aside(next);
            }
        }
    }
    return Step::Done;
}

void TurnRunner::give_up(const db::PutAside& entry, const std::string& label) {
    // Filed without what its comments would have told; under "notified" it may hold a
    // mention, so it is shown as unread rather than dropped.
    const std::string target = _t.notify_target == "notified" ? "all" : _t.notify_target;
    poller_channel().error("Fetch error (" + _key + "): the comments of " + label +
                           " could not be read since " + entry.first_failed + " (" + entry.reason +
                           "): filed without them");
    _out.given_up.push_back(label + ": " + entry.reason);
    db::drop_put_aside(entry.id);
    file(entry.issue, target, CommentFindings{});
}

} // namespace

ProjectOutcome run_turn(const Turn& t) {
    return TurnRunner(t).run();
}

} // namespace kanvio::detail
