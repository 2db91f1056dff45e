// The calling thread's stop token as StopScope sets it, nested and across many thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>

#include "core/base/threads.hpp"

namespace kanvio {
namespace {

TEST(StopScope, TheInnermostScopeGivesTheTokenAndEachEndGivesBackTheOuterOne) {
    EXPECT_FALSE(current_stop_token().stop_possible());
    std::stop_source outer;
    std::stop_source inner;
    {
        StopScope a(outer.get_token());
        {
            StopScope b(inner.get_token());
            inner.request_stop();
            EXPECT_TRUE(current_stop_token().stop_requested());
            EXPECT_THROW(throw_if_stopped(), Stopped);
        }
        EXPECT_TRUE(current_stop_token().stop_possible());
        EXPECT_FALSE(current_stop_token().stop_requested());
        outer.request_stop();
        EXPECT_TRUE(sleep_or_stop(std::chrono::hours(1)));
    }
    EXPECT_FALSE(current_stop_token().stop_possible());
}

TEST(ThreadGroup, ManyThreadsSeeTheirOwnStopTokenAndEnd) {
    ThreadGroup group;
    std::atomic<int> saw_own_token{0};
    constexpr int THREADS = 300;
    for (int i = 0; i < THREADS; ++i) {
        group.spawn("t", [&saw_own_token](std::stop_token token) {
            if (current_stop_token() == token) ++saw_own_token;
        });
    }
    EXPECT_TRUE(group.stop_and_join(std::chrono::seconds(30)));
    EXPECT_EQ(saw_own_token.load(), THREADS);
    EXPECT_EQ(group.running(), 0);
}

} // namespace
} // namespace kanvio
