// The poller's loop and triggered passes, in virtual time: the pass is a recorder that can
// be held open, so the tests decide when a pass ends and when an interval has passed.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/poll/poller.hpp"
#include "support/poller_log_capture.hpp"
#include "support/poller_virtual_clock.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using test::count_threads_named;
using test::eventually;
using ::testing::ElementsAre;

std::string thread_name() {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

// A pass that records which thread ran it and can be held open until released.
class PassRecorder {
public:
    void run() {
        std::unique_lock lock(_mutex);
        const std::string name = thread_name();
        _events.push_back("start " + name);
        ++_started;
        _max_active = std::max(_max_active, ++_active);
        _changed.notify_all();
        _changed.wait(lock, [&] { return !_hold; });
        const bool fail = _fail_next;
        _fail_next = false;
        _events.push_back("end " + name);
        --_active;
        ++_finished;
        _changed.notify_all();
        if (fail) throw std::runtime_error("the store is busy");
    }

    void hold() { set_hold(true); }
    void release() { set_hold(false); }
    void fail_next() {
        std::lock_guard lock(_mutex);
        _fail_next = true;
    }
    bool await_started(int n) {
        return await([&] { return _started >= n; });
    }
    bool await_finished(int n) {
        return await([&] { return _finished >= n; });
    }
    int started() {
        std::lock_guard lock(_mutex);
        return _started;
    }
    int finished() {
        std::lock_guard lock(_mutex);
        return _finished;
    }
    int max_active() {
        std::lock_guard lock(_mutex);
        return _max_active;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(_mutex);
        return _events;
    }

private:
    void set_hold(bool on) {
        {
            std::lock_guard lock(_mutex);
            _hold = on;
        }
        _changed.notify_all();
    }
    template <class P> bool await(P done) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, done);
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events;
    int _started = 0, _finished = 0, _active = 0, _max_active = 0;
    bool _hold = false, _fail_next = false;
};

class PollerLoop : public ::testing::Test {
protected:
    void SetUp() override { make_poller(clock); }

    void TearDown() override {
        if (poller) poller->stop();
        passes.release();
        // Threads use this fixture; they must be gone before it is.
        EXPECT_TRUE(eventually([] {
            return count_threads_named("BacklogPoller") + count_threads_named("BacklogPollOnce") == 0;
        }));
    }

    void make_poller(std::shared_ptr<PollClock> c) {
        poller = std::make_unique<BacklogPoller>(
            [this] {
                std::lock_guard lock(config_mutex);
                return config;
            },
            NewUnreadCallback{}, PollDoneCallback{},
            PollerOptions{std::move(c), [this] { passes.run(); }, {}, {}});
    }

    void set_interval(int minutes) {
        auto next = std::make_shared<Config>(*config);
        (*next)["pollingInterval"] = minutes;
        std::lock_guard lock(config_mutex);
        config = std::move(next);
    }

    static std::chrono::seconds length(const test::VirtualClock::Wait& w) {
        return std::chrono::duration_cast<std::chrono::seconds>(w.deadline - w.began);
    }

    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::mutex config_mutex;
    ConfigPtr config = std::make_shared<const Config>(Config{{"pollingInterval", 5}});
    PassRecorder passes;
    std::unique_ptr<BacklogPoller> poller;
};

TEST_F(PollerLoop, FirstPassAtOnceThenAWholeIntervalBetweenPasses) {
    poller->start();
    ASSERT_TRUE(passes.await_finished(1));
    const auto first = clock->await_waits(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(length(*first), 300s); // 5 minutes
    EXPECT_EQ(count_threads_named("BacklogPoller"), 1);

    clock->advance(299s);
    EXPECT_FALSE(clock->await_waits(2, 100ms));
    EXPECT_EQ(passes.started(), 1);

    clock->advance(1s);
    ASSERT_TRUE(passes.await_finished(2));
    const auto second = clock->await_waits(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->began, first->deadline);
    EXPECT_EQ(length(*second), 300s);
    EXPECT_THAT(passes.events(), ElementsAre("start BacklogPoller", "end BacklogPoller",
                                             "start BacklogPoller", "end BacklogPoller"));
}

TEST_F(PollerLoop, TheOwnersHookRunsFirstInEveryPassTimedOrTriggered) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
        std::lock_guard lock(m);
        order.push_back(what);
    };
    auto seen = [&] {
        std::lock_guard lock(m);
        return order;
    };
    poller = std::make_unique<BacklogPoller>(
        [this] {
            std::lock_guard lock(config_mutex);
            return config;
        },
        NewUnreadCallback{}, PollDoneCallback{},
        PollerOptions{clock, [&] { note("pass"); }, [&] { note("before"); }, {}});
    poller->start();
    ASSERT_TRUE(eventually([&] { return seen().size() == 2; }));
    poller->trigger_now();
    ASSERT_TRUE(eventually([&] { return seen().size() == 4; }));
    EXPECT_THAT(seen(), ElementsAre("before", "pass", "before", "pass"));
    EXPECT_TRUE(poller->shutdown()); // before `order` goes
}

TEST_F(PollerLoop, StartTwiceGivesOneLoop) {
    poller->start();
    poller->start();
    ASSERT_TRUE(clock->await_waits(1));
    EXPECT_FALSE(clock->await_waits(2, 200ms)); // a second loop would begin a wait of its own
    EXPECT_EQ(passes.started(), 1);
    EXPECT_EQ(count_threads_named("BacklogPoller"), 1);
    EXPECT_TRUE(poller->running());
}

TEST_F(PollerLoop, StopThenStartDuringAWaitLeavesExactlyOneLoop) {
    poller->start();
    ASSERT_TRUE(clock->await_waits(1));
    poller->stop();
    poller->start();
    ASSERT_TRUE(passes.await_finished(2)); // the new loop's first pass
    ASSERT_TRUE(clock->await_waits(2));
    ASSERT_TRUE(eventually([] { return count_threads_named("BacklogPoller") == 1; }));

    clock->advance(300s);
    ASSERT_TRUE(passes.await_finished(3));
    ASSERT_TRUE(clock->await_waits(3));
    EXPECT_FALSE(clock->await_waits(4, 200ms));
    EXPECT_EQ(passes.started(), 3);
    EXPECT_EQ(count_threads_named("BacklogPoller"), 1);
}

TEST_F(PollerLoop, StopThenStartDuringAPassLetsItFinishAndTheNewLoopsPassFollowsIt) {
    passes.hold();
    poller->start();
    ASSERT_TRUE(passes.await_started(1));
    poller->stop();
    poller->start();
    // The new loop waits for the lock: skipping its pass would leave the next check a whole
    // interval away.
    EXPECT_FALSE(clock->await_waits(1, 200ms));
    EXPECT_EQ(passes.started(), 1);
    passes.release();
    ASSERT_TRUE(passes.await_finished(2));
    // The old loop ends after its pass, without a wait; the new one waits after its pass.
    ASSERT_TRUE(clock->await_waits(1));
    ASSERT_TRUE(eventually([] { return count_threads_named("BacklogPoller") == 1; }));
    EXPECT_FALSE(clock->await_waits(2, 200ms));

    clock->advance(300s);
    ASSERT_TRUE(passes.await_finished(3));
    ASSERT_TRUE(clock->await_waits(2));
    EXPECT_EQ(passes.started(), 3);
    EXPECT_EQ(passes.max_active(), 1);
    EXPECT_EQ(count_threads_named("BacklogPoller"), 1);
}

TEST_F(PollerLoop, TriggersDuringAPassJoinOneFullPassAfterIt) {
    passes.hold();
    poller->start();
    ASSERT_TRUE(passes.await_started(1));
    for (int i = 0; i < 20; ++i)
        poller->trigger_now();
    ASSERT_TRUE(eventually([] { return count_threads_named("BacklogPollOnce") == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(count_threads_named("BacklogPollOnce"), 1) << "the waiting pass is shared";
    EXPECT_EQ(passes.started(), 1);
    passes.release();
    ASSERT_TRUE(passes.await_finished(2));
    EXPECT_TRUE(eventually([] { return count_threads_named("BacklogPollOnce") == 0; }));
    EXPECT_EQ(passes.finished(), 2);
    EXPECT_THAT(passes.events(), ElementsAre("start BacklogPoller", "end BacklogPoller",
                                             "start BacklogPollOnce", "end BacklogPollOnce"));
}

TEST_F(PollerLoop, ATriggerDuringATriggeredPassRunsOneMoreAfterIt) {
    passes.hold();
    poller->trigger_now();
    ASSERT_TRUE(passes.await_started(1));
    poller->trigger_now(); // the first one runs: this asks for a full pass after it
    poller->trigger_now(); // joins the waiting one
    passes.release();
    ASSERT_TRUE(passes.await_finished(2));
    EXPECT_TRUE(eventually([] { return count_threads_named("BacklogPollOnce") == 0; }));
    EXPECT_EQ(passes.finished(), 2);
    EXPECT_EQ(passes.max_active(), 1);
}

TEST_F(PollerLoop, ALoopsFirstPassWaitsForATriggeredOneAndLaterOnesAreSkipped) {
    passes.hold();
    poller->trigger_now(); // works without a running loop
    ASSERT_TRUE(passes.await_started(1));
    poller->start();
    EXPECT_FALSE(clock->await_waits(1, 200ms));
    EXPECT_EQ(passes.started(), 1);
    passes.release();
    ASSERT_TRUE(passes.await_finished(2));
    const auto wait = clock->await_waits(1);
    ASSERT_TRUE(wait);
    EXPECT_EQ(length(*wait), 300s);
    EXPECT_THAT(passes.events(), ElementsAre("start BacklogPollOnce", "end BacklogPollOnce",
                                             "start BacklogPoller", "end BacklogPoller"));
    ASSERT_TRUE(eventually([] { return count_threads_named("BacklogPollOnce") == 0; }));

    // A timed pass (not the loop's first) is skipped while a triggered one runs.
    passes.hold();
    poller->trigger_now();
    ASSERT_TRUE(passes.await_started(3));
    clock->advance(300s);
    const auto next = clock->await_waits(2);
    ASSERT_TRUE(next);
    EXPECT_EQ(length(*next), 300s); // a whole interval from the skipped pass
    EXPECT_EQ(passes.started(), 3);
    passes.release();
    ASSERT_TRUE(passes.await_finished(3));
}

// The doorbell's round holds the poll lock for a few turns only: a timed pass that finds it
// so waits for the round, from the round's first instant on, and is skipped only for a pass.
TEST(PollLock, ATimedPassWaitsOutADoorbellRoundAndIsSkippedOnlyForAPass) {
    using Holder = detail::PollLock::Holder;
    for (const Holder holder : {Holder::DoorbellRound, Holder::Pass}) {
        const bool round = holder == Holder::DoorbellRound;
        SCOPED_TRACE(round ? "a doorbell round" : "a pass");
        detail::PollerCore core;
        core.clock = std::make_shared<test::VirtualClock>();
        std::atomic<int> passes = 0;
        core.pass = [&] { ++passes; };
        ASSERT_TRUE(core.poll_lock.lock({}, holder));
        auto timed = std::async(std::launch::async, [&] { return core.poll_nonblocking(); });
        if (round) {
            // A skip returns at once; a wait shows on the lock.
            EXPECT_TRUE(eventually([&] {
                return core.poll_lock.waiting() == 1 || timed.wait_for(0s) == std::future_status::ready;
            }));
            EXPECT_EQ(core.poll_lock.waiting(), 1) << "the timed pass did not wait for the round";
            core.poll_lock.unlock();
            EXPECT_TRUE(timed.get()) << "the timed pass was skipped";
        } else {
            EXPECT_FALSE(timed.get());
            core.poll_lock.unlock();
        }
        EXPECT_EQ(passes, round ? 1 : 0);
        EXPECT_TRUE(core.poll_lock.try_lock()) << "left free";
    }
}

// An authentication restarts polling with new keys: the pass under way (here waiting out a
// request limit), the loop's or a triggered one, is ended, and the new loop's pass follows at
// once instead of after it.
TEST(PollerRestart, EndsThePassUnderWayAndTheNewLoopsPassFollowsAtOnce) {
    for (const bool triggered : {false, true}) {
        SCOPED_TRACE(triggered ? "a triggered pass" : "the loop's pass");
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> events;
        auto clock = std::make_shared<test::VirtualClock>();
        auto pass = [&] {
            std::unique_lock lock(mutex);
            const bool first = events.empty();
            events.push_back("start " + thread_name());
            changed.notify_all();
            lock.unlock();
            // The first pass waits for a reset an hour away.
            const bool stopped = first && sleep_or_stop(std::chrono::hours(1));
            lock.lock();
            events.push_back(stopped ? "stopped" : "end");
            changed.notify_all();
            if (stopped) throw Stopped();
        };
        BacklogPoller poller([] { return std::make_shared<const Config>(Config{{"pollingInterval", 30}}); },
                             NewUnreadCallback{}, PollDoneCallback{}, PollerOptions{clock, pass, {}, {}});
        if (triggered)
            poller.trigger_now();
        else
            poller.start();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return events.size() == 1; }));
        }
        const auto restarted = std::chrono::steady_clock::now();
        poller.restart();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return events.size() == 4; }));
            EXPECT_THAT(events, ElementsAre(triggered ? "start BacklogPollOnce" : "start BacklogPoller", "stopped",
                                            "start BacklogPoller", "end"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - restarted, 5s);
        ASSERT_TRUE(clock->await_waits(1)); // the new loop's; the old one ended without
        EXPECT_TRUE(eventually([] { return count_threads_named("BacklogPoller") == 1; }));
        EXPECT_TRUE(eventually([] { return count_threads_named("BacklogPollOnce") == 0; }));
        // A trigger after the restart gets a pass of its own.
        poller.trigger_now();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return events.size() == 6; }));
            EXPECT_EQ(events[4], "start BacklogPollOnce");
        }
        EXPECT_TRUE(poller.running());
        poller.shutdown();
    }
}

TEST_F(PollerLoop, NewIntervalAppliesFromTheNextWait) {
    poller->start();
    const auto first = clock->await_waits(1);
    ASSERT_TRUE(first);
    set_interval(10);
    clock->advance(300s); // the current wait keeps its 5 minutes
    ASSERT_TRUE(passes.await_finished(2));
    const auto second = clock->await_waits(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(length(*first), 300s);
    EXPECT_EQ(length(*second), 600s);
}

TEST_F(PollerLoop, StopDuringAWaitEndsItWithoutTimePassing) {
    poller->start();
    ASSERT_TRUE(clock->await_waits(1));
    poller->stop();
    EXPECT_FALSE(poller->running());
    EXPECT_TRUE(clock->await_idle());
    EXPECT_TRUE(eventually([] { return count_threads_named("BacklogPoller") == 0; }));
    EXPECT_EQ(passes.started(), 1);
}

TEST_F(PollerLoop, StopEndsARealFifteenMinuteWait) {
    make_poller(system_poll_clock());
    set_interval(15);
    poller->start();
    ASSERT_TRUE(passes.await_finished(1));
    std::this_thread::sleep_for(50ms); // into the wait
    poller->stop();
    // The shipped waiter sleeps on a condition variable; the stop wakes it.
    EXPECT_TRUE(eventually([] { return count_threads_named("BacklogPoller") == 0; }, 2s));
}

TEST_F(PollerLoop, AFailedPassIsReportedAndNeitherTheLoopNorTheLockIsLost) {
    test::LogCapture log;
    passes.fail_next();
    poller->start();
    ASSERT_TRUE(passes.await_finished(1));
    ASSERT_TRUE(clock->await_waits(1)); // the loop carries on to its wait
    clock->advance(300s);
    ASSERT_TRUE(passes.await_finished(2));

    passes.fail_next();
    poller->trigger_now();
    ASSERT_TRUE(passes.await_finished(3));
    poller->trigger_now(); // the failed pass released the lock
    ASSERT_TRUE(passes.await_finished(4));
    EXPECT_THAT(log.errors(), ElementsAre("Error in thread BacklogPoller: the store is busy",
                                          "Error in thread BacklogPollOnce: the store is busy"));
}

TEST(PollerShutdown, DestroyingThePollerEndsAWaitingPassAndJoinsEveryThread) {
    std::atomic<int> passes = 0;
    auto poller = std::make_unique<BacklogPoller>(
        [] {
            return std::make_shared<const Config>(Config{{"pollingInterval", 5}});
        },
        NewUnreadCallback{}, PollDoneCallback{},
        PollerOptions{nullptr,
                      [&] {
                          ++passes;
                          if (sleep_or_stop(30s)) throw Stopped(); // a slow service
                      },
                      {},
                      {}});
    poller->start();
    poller->trigger_now();
    ASSERT_TRUE(eventually([&] { return passes == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    poller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(count_threads_named("BacklogPoller") + count_threads_named("BacklogPollOnce"), 0);
    EXPECT_EQ(passes, 1) << "the triggered pass waiting for the lock never ran";
}

TEST_F(PollerLoop, AThreadThatIgnoresTheStopIsLeftAtTheLimitAndLogged) {
    test::LogCapture log;
    passes.hold(); // a pass that watches no stop signal
    poller->start();
    ASSERT_TRUE(passes.await_started(1));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(poller->shutdown(300ms));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    EXPECT_THAT(log.errors(),
                ElementsAre("Thread BacklogPoller did not stop in time; left to end on its own"));
    passes.release(); // TearDown waits for it to end
}

} // namespace
} // namespace kanvio
