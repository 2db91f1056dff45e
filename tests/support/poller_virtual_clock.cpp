/*
 * Lets a test drive a polling loop by hand: the loop blocks in wait_until() until the test moves
 * the atomic time on with advance() or the stop signal ends the wait. One mutex guards the set of
 * waiting signals and the two histories, and one condition variable tells the test when a wait
 * begins or ends. To avoid racing the loop, a test calls await_waits() before advance(), so that
 * the wait it means to end is already registered.
 */
#include "support/poller_virtual_clock.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

namespace kanvio::test {

// Virtual time starts well away from zero so that `deadline - now` never underflows.
VirtualClock::VirtualClock()
    : _now(std::chrono::duration_cast<TimePoint::duration>(std::chrono::hours(1000)).count()) {}

PollClock::TimePoint VirtualClock::now() {
    return TimePoint(TimePoint::duration(_now.load()));
}

bool VirtualClock::wait_until(PollStopSignal& stop, TimePoint deadline) {
    {
        // Registered before blocking, so an advance() from here on finds the signal. The set holds
        // a signal once, so a signal can carry one wait at a time.
        std::lock_guard lock(_mutex);
        _waiting.insert(&stop);
        _waits.push_back({now(), deadline});
    }
    _changed.notify_all();
    // Only the atomic time is read under the signal's lock, so advance() may hold our
    // mutex while it wakes the signal.
    const bool stopped = stop.wait([&] { return now() >= deadline; });
    {
        std::lock_guard lock(_mutex);
        _waiting.erase(&stop);
    }
    _changed.notify_all();
    return stopped;
}

void VirtualClock::pause(std::chrono::milliseconds d) {
    std::lock_guard lock(_mutex);
    _pauses.push_back(d);
}

void VirtualClock::advance(std::chrono::steady_clock::duration d) {
    // Time moves before any signal is woken, so the predicate in wait_until() sees the new time.
    // All registered signals are woken, due or not; the predicate sorts out which waits end.
    _now += std::chrono::duration_cast<TimePoint::duration>(d).count();
    std::lock_guard lock(_mutex);
    for (PollStopSignal* s : _waiting)
        s->wake();
}

void VirtualClock::sleep(std::chrono::steady_clock::duration d) {
    // The same step as advance() without the wake. After sleep(30s), an advance(0s) wakes the
    // waits, and those due within the 30 seconds end.
    _now += std::chrono::duration_cast<TimePoint::duration>(d).count();
}

std::optional<VirtualClock::Wait> VirtualClock::await_waits(std::size_t count,
                                                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    // The count runs over the clock's whole life and starts at 1: a count of 3 gives _waits[2],
    // even if that wait has ended since.
    if (!_changed.wait_for(lock, timeout, [&] { return _waits.size() >= count; })) return std::nullopt;
    return _waits[count - 1];
}

bool VirtualClock::await_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    // Also true before the first wait has begun.
    return _changed.wait_for(lock, timeout, [&] { return _waiting.empty(); });
}

std::vector<VirtualClock::Wait> VirtualClock::waits() const {
    std::lock_guard lock(_mutex);
    return _waits;
}

int VirtualClock::waiting() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_waiting.size());
}

std::vector<std::chrono::milliseconds> VirtualClock::pauses() const {
    std::lock_guard lock(_mutex);
    return _pauses;
}

int count_threads_named(const std::string& name) {
    int n = 0;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty listing and a count of 0.
    // Linux keeps 15 characters of a thread's name, so a longer `name` matches nothing.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        // A thread that ended after it was listed has no readable name and is skipped.
        if (std::getline(in, comm) && comm == name) ++n;
    }
    return n;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kanvio::test
