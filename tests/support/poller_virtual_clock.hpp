#pragma once
// Virtual time for the poller's loop: waits end when a test moves the clock on (or the
// loop's stop signal is set), and pacing pauses are recorded without taking any time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/poll/poller.hpp"

namespace kanvio::test {

class VirtualClock : public PollClock {
public:
    struct Wait {
        TimePoint began;
        TimePoint deadline;
    };

    VirtualClock();

    TimePoint now() override;
    bool wait_until(PollStopSignal& stop, TimePoint deadline) override;
    void pause(std::chrono::milliseconds d) override;

    // Moves virtual time on and wakes every wait whose deadline has come.
    void advance(std::chrono::steady_clock::duration d);
    // The machine sleeps for `d`: time moves on, but no waiting thread runs until something
    // wakes it (as a suspend leaves a timed wait on a clock that stops).
    void sleep(std::chrono::steady_clock::duration d);

    // Blocks (in real time, at most `timeout`) until `count` waits have begun in all;
    // gives that wait, or nothing on time-out.
    std::optional<Wait> await_waits(std::size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Blocks until no wait is in progress; false on time-out.
    bool await_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<Wait> waits() const;
    int waiting() const;
    std::vector<std::chrono::milliseconds> pauses() const;

private:
    std::atomic<TimePoint::rep> _now;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::set<PollStopSignal*> _waiting;
    std::vector<Wait> _waits;
    std::vector<std::chrono::milliseconds> _pauses;
};

// Threads of this process whose name is `name` (Linux: /proc/self/task/*/comm).
int count_threads_named(const std::string& name);

// Polls `done` every few milliseconds for at most `timeout` of real time.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace kanvio::test
