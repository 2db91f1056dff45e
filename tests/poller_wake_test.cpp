// The poller after a sleep and around the triggers that waking and the network bring, in
// virtual time: a deadline passed while asleep fires on waking, such triggers coalesce with
// the others and skip a pass that would follow another too closely, and an offline poller
// asks nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/poll/poller.hpp"
#include "support/poller_pass_fixture.hpp"
#include "support/poller_virtual_clock.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A pass that counts itself and can be held open.
class Passes {
public:
    void run() {
        std::unique_lock lock(_mutex);
        ++_started;
        _changed.notify_all();
        _changed.wait(lock, [&] { return !_hold; });
        ++_finished;
        _changed.notify_all();
    }
    void hold(bool on) {
        {
            std::lock_guard lock(_mutex);
            _hold = on;
        }
        _changed.notify_all();
    }
    bool await_started(int n) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return _started >= n; });
    }
    bool await_finished(int n) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return _finished >= n; });
    }
    int started() {
        std::lock_guard lock(_mutex);
        return _started;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _started = 0, _finished = 0;
    bool _hold = false;
};

class PollerWake : public ::testing::Test {
protected:
    void SetUp() override {
        PollerOptions options;
        options.clock = clock;
        options.pass = [this] { passes.run(); };
        options.may_pass = [this] { return !offline.load(); };
        poller = std::make_unique<BacklogPoller>(
            [] {
                return std::make_shared<const Config>(Config{{"pollingInterval", 30}});
            },
            NewUnreadCallback{}, PollDoneCallback{}, std::move(options));
    }
    void TearDown() override {
        passes.hold(false);
        poller.reset(); // stops and joins every thread
    }
    // No pass starts within a moment of real time.
    void expect_no_pass_beyond(int n) {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(passes.started(), n);
    }

    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    Passes passes;
    std::atomic<bool> offline{false};
    std::unique_ptr<BacklogPoller> poller;
};

TEST_F(PollerWake, ADeadlinePassedWhileAsleepFiresOnWakingAndAShortSleepKeepsTheWait) {
    poller->start();
    ASSERT_TRUE(passes.await_finished(1));
    ASSERT_TRUE(clock->await_waits(1));

    // Ten minutes asleep: waking reads the clock, and 20 minutes of the wait remain.
    clock->sleep(10min);
    poller->wake_up();
    ASSERT_TRUE(clock->await_waits(1));
    expect_no_pass_beyond(1);
    clock->advance(19min);
    expect_no_pass_beyond(1);

    // Asleep past the deadline: nothing runs while the machine sleeps, the pass runs as it
    // wakes, with no more time passing.
    clock->sleep(45min);
    expect_no_pass_beyond(1);
    poller->wake_up();
    ASSERT_TRUE(passes.await_started(2));
    // The next wait is a whole interval from the end of that pass.
    const auto wait = clock->await_waits(2);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->deadline - wait->began, std::chrono::steady_clock::duration(30min));
}

TEST_F(PollerWake, WakeAndNetworkTriggersSkipAPassThatWouldFollowAnotherTooClosely) {
    struct Case {
        TriggerReason reason;
        std::chrono::seconds after_last_end;
        bool runs;
    };
    const Case cases[] = {
        {TriggerReason::Wake, 10s, false}, {TriggerReason::Network, 29s, false},
        {TriggerReason::Wake, 30s, true},  {TriggerReason::Network, 31s, true},
        {TriggerReason::User, 0s, true},   {TriggerReason::User, 10s, true},
    };
    int expected = 0;
    for (const Case& c : cases) {
        poller->trigger_now(TriggerReason::User); // a pass that just ended
        ASSERT_TRUE(passes.await_finished(++expected));
        ASSERT_TRUE(eventually([&] { return test::count_threads_named("BacklogPollOnce") == 0; }));
        clock->advance(c.after_last_end);
        poller->trigger_now(c.reason);
        if (c.runs) {
            ASSERT_TRUE(passes.await_finished(++expected)) << static_cast<int>(c.reason);
        } else {
            std::this_thread::sleep_for(100ms); // time for a pass that should not come
        }
        ASSERT_TRUE(eventually([&] { return test::count_threads_named("BacklogPollOnce") == 0; }));
        EXPECT_EQ(passes.started(), expected)
            << "reason " << static_cast<int>(c.reason) << " after " << c.after_last_end.count() << " s";
    }
}

TEST_F(PollerWake, TriggersCoalesceIntoOneWaitingPassThatTheUserMakesSure) {
    // Waking and the network while a pass runs: the waiting pass would follow it at once,
    // so it is skipped.
    passes.hold(true);
    poller->trigger_now(TriggerReason::User);
    ASSERT_TRUE(passes.await_started(1));
    poller->trigger_now(TriggerReason::Wake);
    poller->trigger_now(TriggerReason::Network);
    passes.hold(false);
    ASSERT_TRUE(passes.await_finished(1));
    ASSERT_TRUE(eventually([&] { return test::count_threads_named("BacklogPollOnce") == 0; }));
    EXPECT_EQ(passes.started(), 1);

    // The same with check-now among them: exactly one more pass.
    passes.hold(true);
    poller->trigger_now(TriggerReason::User);
    ASSERT_TRUE(passes.await_started(2));
    poller->trigger_now(TriggerReason::Wake);
    poller->trigger_now(TriggerReason::User);
    poller->trigger_now(TriggerReason::Network);
    passes.hold(false);
    ASSERT_TRUE(passes.await_finished(3));
    ASSERT_TRUE(eventually([&] { return test::count_threads_named("BacklogPollOnce") == 0; }));
    EXPECT_EQ(passes.started(), 3);
}

TEST_F(PollerWake, OfflinePassesAskNothingAndDoNotCountAsRecent) {
    offline = true;
    poller->start();
    ASSERT_TRUE(clock->await_waits(1));
    poller->trigger_now(TriggerReason::User);
    expect_no_pass_beyond(0);
    // Back online: the network's pass runs at once, no skipped pass counting against it.
    offline = false;
    poller->trigger_now(TriggerReason::Network);
    ASSERT_TRUE(passes.await_finished(1));
}

// Waking or the network's return right after a real pass: only a pass the service answered
// counts as having just looked. One that reached no space (the network still coming back)
// leaves the wake's pass to run at once.
struct AfterPass {
    const char* name;
    std::function<void(fake::FakeBacklog&)> trouble;
    FaultKind fault;
    bool wake_runs;
};
void PrintTo(const AfterPass& p, std::ostream* os) {
    *os << p.name;
}

class PollerWakeAfterAPass : public test::pass::PollPassFixture,
                             public ::testing::WithParamInterface<AfterPass> {};

TEST_P(PollerWakeAfterAPass, OnlyAPassTheServiceAnsweredCountsAsRecent) {
    serve(test::pass::scenario(Json::array({test::pass::issue(1, 10, "PA-1", "now-2d")})));
    add_project("PA", 10);
    GetParam().trouble(*fake);
    pass();
    const auto first = last_outcome();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->spaces.size(), 1u);
    ASSERT_EQ(first->spaces[0].fault, GetParam().fault);
    fake->reset_states(); // the network is back

    std::size_t before = 0;
    {
        std::lock_guard lock(done_mutex);
        before = outcomes.size();
    }
    const int prepared = before_passes;
    poller->trigger_now(TriggerReason::Wake);
    // The triggered thread has begun once it prepared its pass; then wait for its end.
    ASSERT_TRUE(eventually([&] { return before_passes > prepared; }));
    ASSERT_TRUE(eventually([] { return test::count_threads_named("BacklogPollOnce") == 0; }));
    std::lock_guard lock(done_mutex);
    ASSERT_EQ(outcomes.size(), before + (GetParam().wake_runs ? 1 : 0));
    EXPECT_EQ(outcomes.back().spaces[0].fault, GetParam().wake_runs ? FaultKind::None : GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, PollerWakeAfterAPass,
    ::testing::Values(AfterPass{"Answered", [](fake::FakeBacklog&) {}, FaultKind::None, false},
                      AfterPass{"ServiceErrors", [](fake::FakeBacklog& f) { f.set_unavailable("acme", 60s); },
                                FaultKind::ServiceError, false},
                      AfterPass{"Unreachable", [](fake::FakeBacklog& f) { f.set_listening(false); },
                                FaultKind::Unreachable, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace kanvio
