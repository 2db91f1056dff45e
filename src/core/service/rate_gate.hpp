#pragma once
// The service's request limit, per space and kind of request, as the pass knows it from the
// replies' headers. The service counts each kind of request apart (reading, searching,
// updating, icons), per user per minute, and answers 429 beyond a kind's limit; the
// user's other tools share the same quota, so the pass keeps a small reserve for them and
// asks a space nothing between a 429 and the limit's reset. Pure bookkeeping: the pass
// does the waiting. Lives as long as the poller, so a pass after a 429 still knows.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/base/error.hpp"

namespace kanvio {

// The kinds the service counts apart. A reply's headers speak of its own kind only, so a
// comment list with many reads left says nothing about the next issue list.
enum class RateKind {
    Read,   // comment lists, the key owner's user, project lists, the activity feed
    Search, // issue lists
    Update,
    Icon,
};

class RateGate {
public:
    using SysTime = std::chrono::system_clock::time_point;

    // After a 429 whose reply said neither when the limit resets nor how long to wait.
    static constexpr std::chrono::seconds UNKNOWN_RESET{60};
    // Remaining requests kept for the user's other tools: 5, or a third of a limit below 15.
    static std::int64_t reserve(std::optional<std::int64_t> limit);

    // Every reply of a space (also a status error's) passes through here; `received` is
    // this computer's time when it came.
    void observe(const std::string& space, RateKind kind, const RateLimitInfo& info, SysTime received);
    // A 429: the space is asked nothing until the returned time (this computer's clock): the
    // later of Retry-After and the reset, or UNKNOWN_RESET when the reply told neither.
    SysTime refuse(const std::string& space, RateKind kind, const RateLimitInfo& info, SysTime received);
    // When the next request of `kind` to `space` may go; nothing when it may go now.
    std::optional<SysTime> ready_at(const std::string& space, RateKind kind, SysTime now) const;
    // True while a 429 holds that kind of request to the space (not merely the reserve).
    bool refused(const std::string& space, RateKind kind, SysTime now) const;

private:
    struct State {
        std::optional<std::int64_t> limit;
        std::optional<std::int64_t> remaining;
        std::optional<SysTime> reset;         // this computer's time of the next reset
        std::optional<SysTime> refused_until; // after a 429
    };
    std::map<std::pair<std::string, RateKind>, State> _states;
};

// The service's reset (its own epoch seconds) in this computer's time: the reply's Date
// tells how far the two clocks are apart. A second is added for the whole-second headers.
RateGate::SysTime local_time_of(std::int64_t service_epoch, const RateLimitInfo& info,
                                RateGate::SysTime received);

} // namespace kanvio
