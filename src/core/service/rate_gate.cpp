/*
 * Turns the rate headers of replies into times before which a space should not be asked for one
 * kind of request. observe stores what a reply said, and refuse does the same and adds a hold
 * after a 429. ready_at and refused only compare that state with the caller's `now`, so a hold
 * ends by itself and nothing has to be cleared.
 */
#include "core/service/rate_gate.hpp"

#include <algorithm>

namespace kanvio {

RateGate::SysTime local_time_of(std::int64_t service_epoch, const RateLimitInfo& info,
                                RateGate::SysTime received) {
    using namespace std::chrono;
    using SysTime = RateGate::SysTime;
    const SysTime at{seconds(service_epoch)};
    // Positive when this computer's clock is ahead: a reset at 1000 with Date 940, received at 950
    // here, gives 1011.
    const SysTime::duration skew =
        info.date ? received - SysTime{seconds(*info.date)} : SysTime::duration::zero();
    return at + skew + seconds(1);
}

std::int64_t RateGate::reserve(std::optional<std::int64_t> limit) {
    // Whole division: a limit of 10 reserves 3, a limit of 2 reserves none.
    if (limit && *limit < 15) return *limit / 3;
    return 5;
}

void RateGate::observe(const std::string& space, RateKind kind, const RateLimitInfo& info, SysTime received) {
    if (!info.remaining && !info.reset && !info.limit) return; // a reply that says nothing of it
    State& s = _states[{space, kind}];
    s.limit = info.limit ? info.limit : s.limit;
    // Unlike the limit, the count and the reset are replaced even when absent, so a count is never
    // paired with an older reply's reset.
    s.remaining = info.remaining;
    s.reset = info.reset ? std::optional(local_time_of(*info.reset, info, received)) : std::nullopt;
}

RateGate::SysTime RateGate::refuse(const std::string& space, RateKind kind, const RateLimitInfo& info,
                                   SysTime received) {
    observe(space, kind, info, received);
    State& s = _states[{space, kind}];
    // The later of what the reply said; a minute when it said neither.
    std::optional<SysTime> told;
    if (info.retry_after) told = received + std::chrono::seconds(*info.retry_after);
    if (info.reset) {
        const SysTime reset = local_time_of(*info.reset, info, received);
        if (!told || reset > *told) told = reset;
    }
    SysTime until = told ? *told : received + UNKNOWN_RESET;
    // Never sooner than a reset already known to be later.
    if (s.refused_until && *s.refused_until > until && *s.refused_until > received) until = *s.refused_until;
    s.refused_until = until;
    return until;
}

std::optional<RateGate::SysTime> RateGate::ready_at(const std::string& space, RateKind kind, SysTime now) const {
    const auto it = _states.find({space, kind});
    if (it == _states.end()) return std::nullopt;
    const State& s = it->second;
    std::optional<SysTime> at;
    if (s.refused_until && *s.refused_until > now) at = s.refused_until;
    // Equality already waits: with a limit of 60, 5 remaining holds and 6 goes. A reset that has
    // passed makes the stored count meaningless.
    if (s.remaining && s.reset && *s.reset > now && *s.remaining <= reserve(s.limit))
        at = at ? std::max(*at, *s.reset) : *s.reset;
    return at;
}

bool RateGate::refused(const std::string& space, RateKind kind, SysTime now) const {
    const auto it = _states.find({space, kind});
    return it != _states.end() && it->second.refused_until && *it->second.refused_until > now;
}

} // namespace kanvio
