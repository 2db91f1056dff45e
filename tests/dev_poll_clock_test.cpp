// kanvio-dev's short interval: waits between passes and pacing pauses end after the
// interval, however long the configured ones are; a stop still ends a wait at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dev/dev_poll_clock.hpp"

using namespace std::chrono_literals;

namespace {

TEST(ShortIntervalClock, AWaitOfMinutesEndsAfterTheIntervalUnstopped) {
    auto clock = kanvio::ui::short_interval_clock(20ms);
    kanvio::PollStopSignal stop;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock->wait_until(stop, clock->now() + 15min));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 20ms);
    EXPECT_LT(waited, 10s); // far below the configured wait
}

TEST(ShortIntervalClock, AnEarlierDeadlineIsKept) {
    auto clock = kanvio::ui::short_interval_clock(10min);
    kanvio::PollStopSignal stop;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock->wait_until(stop, clock->now() + 30ms));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(ShortIntervalClock, AStopEndsTheWait) {
    auto clock = kanvio::ui::short_interval_clock(10min);
    kanvio::PollStopSignal stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.set();
    });
    EXPECT_TRUE(clock->wait_until(stop, clock->now() + 15min));
}

TEST(ShortIntervalClock, PacingPausesAreCutToTheInterval) {
    auto clock = kanvio::ui::short_interval_clock(20ms);
    const auto t0 = std::chrono::steady_clock::now();
    clock->pause(10min);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

} // namespace
