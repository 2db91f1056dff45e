#pragma once
// The inside of a poll pass, shared by its sources: poll_pass.cpp walks the projects
// and builds the pass's outcome; poll_turn.cpp is one project's turn, which reads its issue
// pages and the comment pages of each changed issue through poll_turn_reads.cpp.
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.hpp"
#include "core/base/timeutil.hpp"
#include "core/config/config.hpp"
#include "core/poll/pass_fault.hpp"
#include "core/poll/pass_outcome.hpp"
#include "core/poll/poller.hpp"
#include "core/service/api.hpp"
#include "core/service/rate_gate.hpp"
#include "core/store/db.hpp"

namespace kanvio::detail {

using SysTime = std::chrono::system_clock::time_point;

// Pages of 100 comments of an issue a turn reads at most.
inline constexpr int PAGE_CAP = 10;
// Changed issues a turn reads at most (pages overlap by one issue, so this takes 11 pages);
// at the cap the project's mark is held, and the next turn, which skips what the store
// already holds, goes on deeper.
inline constexpr int ISSUE_CAP = PAGE_CAP * api::PAGE_SIZE;
// The pause before every project's turn but the first, and before every further page.
inline constexpr std::chrono::milliseconds PROJECT_PAUSE{500};
// A wait for a space's limit to reset that is longer than this is not waited out in the
// pass: the space is reported rate-limited and asked again by a later pass.
inline constexpr std::chrono::minutes LONGEST_LIMIT_WAIT{3};
// How far a new sync mark stays behind the service's clock: an update the service stamps a
// little before it shows it in the list (replication) is still after the mark. What the
// margin lists again costs no comment list (the store knows it at that very update).
inline constexpr std::chrono::minutes MARK_MARGIN{3};
// How long a pass (or a doorbell round) may hold the poll lock before it starts no further
// request: what it did not reach is left to a pass that follows soon. With the request
// under way (ended by the transport's 10 s without data) and the store's work, this bounds
// the time any other check waits for the lock.
inline constexpr std::chrono::seconds PASS_TIME_LIMIT{60};
// Failures of the unreachable kind (time-outs, refused connections, proxies) in a row after
// which a turn ends with its mark held; when the last was an issue list, the space is asked
// nothing more in this pass. They are never an issue's own.
inline constexpr int UNREACHABLE_IN_A_ROW = 2;
// Put-aside issues a turn retries at most, and when one is given up: filed without its
// comments once they failed for this long, and at least this many times.
inline constexpr int RETRIES_PER_TURN = 2;
inline constexpr std::chrono::hours GIVE_UP_AFTER{6};
inline constexpr int GIVE_UP_MIN_FAILURES = 3;
// The wait before a put-aside issue's next try: a minute, doubled after each failure, at
// most five minutes.
std::chrono::minutes retry_delay(int failures);

const log::Channel& poller_channel();
// An error's text, for the log and the outcome.
std::string describe(const std::exception_ptr& error);

// What the passes of one poller remember between them. What must survive a restart lives
// in the store (sync marks, what was filed of each issue, the put-aside list).
struct PassMemory {
    RateGate gate;
    // Projects a pass cut short by its time limit did not reach (by "space/projectKey"):
    // the next pass takes them first, so that none waits behind the others for long.
    std::vector<std::string> not_reached;
    bool clock_warned = false; // "no readable Date" is said once
};

// What the turns of one pass share.
struct PassRun {
    PollClock::TimePoint deadline; // no request is started after it (PASS_TIME_LIMIT)
    bool out_of_time(PollClock& clock) const { return clock.now() >= deadline; }
    // Failures of the unreachable kind in a row, by space; any answer resets it.
    std::map<std::string, int> unreachable;
};

// Thrown inside a turn when the pass must ask the space nothing more (a 429, a refused
// key, a missing space, a reset too far away).
struct SpaceStop {
    Failure failure;
    std::optional<SysTime> retry_at;
};

// One project's turn as the pass hands it over.
struct Turn {
    PollClock& clock;
    PassMemory& memory;
    PassRun& run;
    const db::ProjectRecord& project;
    const Workspace& workspace;
    std::string domain;
    std::string notify_target;
    bool notify = false;
    const NewUnreadCallback& on_new_unread;
};

// Runs the turn and says how it went. Throws SpaceStop (the space is done for this pass)
// and Stopped; every other failure is logged and reported in the result.
ProjectOutcome run_turn(const Turn& turn);

// Waits until the space may be asked a request of `kind` again (the limit's reset), or
// throws SpaceStop when that is further away than LONGEST_LIMIT_WAIT.
void await_limit(PollClock& clock, PassMemory& memory, const std::string& space, RateKind kind);

} // namespace kanvio::detail
