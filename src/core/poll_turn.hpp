#pragma once
// The inside of a poll pass, shared by its two sources: poll_pass.cpp walks the projects
// and builds the pass's outcome; poll_turn.cpp is one project's turn (its issue pages and
// the comment pages of each changed issue).
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "core/api.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/log.hpp"
#include "core/pass_fault.hpp"
#include "core/pass_outcome.hpp"
#include "core/poller.hpp"
#include "core/rate_gate.hpp"
#include "core/timeutil.hpp"

namespace kanvio::detail {

using SysTime = std::chrono::system_clock::time_point;

// Pages of 100 comments of an issue a turn reads at most.
inline constexpr int PAGE_CAP = 10;
// Changed issues a turn reads at most (pages overlap by one issue, so this takes 11 pages);
// at the cap the project's mark is held and the rest comes next pass.
inline constexpr int ISSUE_CAP = PAGE_CAP * api::PAGE_SIZE;
// The pause before every project's turn but the first, and before every further page.
inline constexpr std::chrono::milliseconds PROJECT_PAUSE{500};
// A wait for a space's limit to reset that is longer than this is not waited out in the
// pass: the space is reported rate-limited and asked again by a later pass.
inline constexpr std::chrono::minutes LONGEST_LIMIT_WAIT{3};
// How far a new sync mark stays behind the service's clock: an update the service stamps a
// little before it shows it in the list (replication) is still after the mark. What the
// margin lists again costs no comment list (see PassMemory::recent and the store's check).
inline constexpr std::chrono::minutes MARK_MARGIN{3};
// Turns that failed on the same issue at the same `updated` before the issue is settled as
// it is (filed without its comments, or left) and the project's mark may move again.
inline constexpr int SETTLE_AFTER = 3;

const log::Channel& poller_channel();
// An error's text, for the log and the outcome.
std::string describe(const std::exception_ptr& error);

// What the passes of one poller remember between them (never in the store: a restart
// only costs a pass that asks again).
struct PassMemory {
    RateGate gate;
    // A turn that stopped at the page cap: every issue updated in (oldest, handled_until]
    // was handled, so the next turn skips those and goes on with older ones.
    struct Backlog {
        timeutil::TimePoint oldest;
        timeutil::TimePoint handled_until;
    };
    std::map<std::string, Backlog> backlogs; // by "space/projectKey"
    // The issues a project's last complete turn settled that are newer than the mark it
    // wrote (the margin lists them again): issue id -> `updated` as the service wrote it.
    std::map<std::string, std::map<std::int64_t, std::string>> recent; // by "space/projectKey"
    // Issues whose comments or filing failed, by "space/projectKey" and the issue: the
    // `updated` they failed at and in how many turns in a row.
    struct Failing {
        std::string updated;
        int turns = 0;
    };
    std::map<std::string, std::map<std::string, Failing>> failing;
    bool clock_warned = false; // "no readable Date" is said once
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
