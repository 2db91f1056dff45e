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

// Pages of 100 a turn reads at most; at the cap the project's mark is held and the rest
// comes next pass.
inline constexpr int PAGE_CAP = 10;
// The pause before every project's turn but the first, and before every further page.
inline constexpr std::chrono::milliseconds PROJECT_PAUSE{500};
// A wait for a space's limit to reset that is longer than this is not waited out in the
// pass: the space is reported rate-limited and asked again by a later pass.
inline constexpr std::chrono::minutes LONGEST_LIMIT_WAIT{3};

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
    bool clock_warned = false;               // "no readable Date" is said once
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

// Waits until the space may be asked again (the limit's reset), or throws SpaceStop when
// that is further away than LONGEST_LIMIT_WAIT.
void await_limit(PollClock& clock, PassMemory& memory, const std::string& space);

} // namespace kanvio::detail
