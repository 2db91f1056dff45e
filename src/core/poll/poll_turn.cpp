// One project's turn of a poll pass: each changed issue of its list filed in the unread
// ledger with what its comments tell, or put aside when they cannot be read, and the
// put-aside issues retried on their own. poll_turn_reads.cpp does the reading.
#include "core/poll/poll_turn.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "core/base/error.hpp"
#include "core/poll/poll_turn_reads.hpp"

namespace kanvio::detail {

namespace {

using timeutil::TimePoint;

constexpr auto FIRST_WINDOW = std::chrono::hours(24);

bool unreachable_kind(FaultKind fault) {
    return fault == FaultKind::Unreachable || fault == FaultKind::ProxyFailed;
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
