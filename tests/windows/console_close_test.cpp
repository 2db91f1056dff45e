// The console's close ends the process as soon as the handler returns: the handler waits,
// within its limit, until the UI thread has saved what was being typed. Ctrl+C does not wait.
// The handler is called as Windows calls it, on a thread of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>

#include "platform/session_end.hpp"
#include "platform/session_end_win.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void pump_until(const std::future<bool>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
        ::Sleep(10);
    }
}

struct Watched {
    std::atomic<bool> saved{false}, quit{false};
    std::unique_ptr<kanvio::platform::SessionEndWatch> watch =
        kanvio::platform::watch_session_end({[this] { quit = true; },
                                             [this] {
                                                 ::Sleep(300); // a memo written to the disk
                                                 saved = true;
                                             }});
};

} // namespace

TEST(ConsoleClose, ReturnsOnlyOnceTheMemoIsSaved) {
    Watched w;
    ASSERT_NE(w.watch->native_window(), nullptr);
    auto handled = std::async(std::launch::async, [&w] {
        const bool answered = kanvio::platform::handle_console_event(CTRL_CLOSE_EVENT);
        return answered && w.saved.load();
    });
    pump_until(handled, std::chrono::seconds(10));
    ASSERT_EQ(handled.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(handled.get()) << "the handler returned before the memo was saved";
    EXPECT_TRUE(w.quit);
}

TEST(ConsoleClose, GivesUpWithinItsLimitWhenTheUiThreadIsBusy) {
    Watched w;
    const auto start = Clock::now();
    // Nothing is pumped: the UI thread is stuck in something long.
    EXPECT_TRUE(kanvio::platform::handle_console_event(CTRL_CLOSE_EVENT));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kanvio::platform::CONSOLE_CLOSE_WAIT_MS - 500));
    EXPECT_LT(waited, std::chrono::milliseconds(kanvio::platform::CONSOLE_CLOSE_WAIT_MS + 2000));
    EXPECT_FALSE(w.saved);
}

TEST(ConsoleClose, CtrlCAsksForTheQuitWithoutWaiting) {
    Watched w;
    const auto start = Clock::now();
    EXPECT_TRUE(kanvio::platform::handle_console_event(CTRL_C_EVENT));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    std::promise<bool> never;
    pump_until(never.get_future(), std::chrono::seconds(1));
    EXPECT_TRUE(w.saved);
    EXPECT_TRUE(w.quit);
}

TEST(ConsoleClose, WithoutAWatchTheSystemDecides) {
    EXPECT_FALSE(kanvio::platform::handle_console_event(CTRL_CLOSE_EVENT));
}
