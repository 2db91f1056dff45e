/*
 * Wraps the system's poll clock and shortens its waits to a fixed interval, while the time it
 * tells stays real.
 */
#include "app/dev/dev_poll_clock.hpp"

#include <algorithm>

namespace kanvio::ui {

namespace {

class ShortIntervalClock final : public PollClock {
public:
    explicit ShortIntervalClock(std::chrono::milliseconds interval)
        : _interval(interval), _system(system_poll_clock()) {}
    TimePoint now() override { return _system->now(); }
    bool wait_until(PollStopSignal& stop, TimePoint deadline) override {
        // The earlier of the two wins: with 200 ms, a deadline five minutes away ends after 200
        // ms, while one 50 ms away is kept.
        return _system->wait_until(stop, std::min(deadline, now() + _interval));
    }
    // The system clock's pause, so a stop still ends it at once.
    void pause(std::chrono::milliseconds d) override { _system->pause(std::min(d, _interval)); }
    std::chrono::milliseconds loop_wait(std::chrono::minutes interval) override {
        // The type is spelled out because minutes and milliseconds differ, and std::min could not
        // deduce one.
        return std::min<std::chrono::milliseconds>(interval, _interval);
    }

private:
    std::chrono::milliseconds _interval;
    std::shared_ptr<PollClock> _system;
};

} // namespace

std::shared_ptr<PollClock> short_interval_clock(std::chrono::milliseconds interval) {
    return std::make_shared<ShortIntervalClock>(interval);
}

} // namespace kanvio::ui
