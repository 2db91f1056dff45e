// Waking from sleep and the session's end reach the program as window messages: the
// watches' hidden windows get them through the thread's message loop, as the program's
// event loop dispatches them.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/session_end.hpp"
#include "platform/sleep_watch.hpp"

namespace {

// Dispatches what was posted to this thread's windows, as the program's event loop does.
void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

TEST(SleepWatch, ResumeAutomaticCallsBackOnceAndOtherPowerEventsDoNot) {
    int woke = 0;
    auto watch = kanvio::platform::make_sleep_watch([&] { ++woke; });
    ASSERT_NE(watch, nullptr);
    const auto window = static_cast<HWND>(watch->native_window());
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(::PostMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
    pump();
    EXPECT_EQ(woke, 0);
    ASSERT_TRUE(::PostMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0));
    pump();
    EXPECT_EQ(woke, 1);
    // Resume-suspend follows resume-automatic when a user is at the machine: one wake only.
    ASSERT_TRUE(::PostMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0));
    pump();
    EXPECT_EQ(woke, 1);

    // A second watch (a restarted controller) gets its own window and class reuse works.
    int woke_again = 0;
    watch.reset();
    auto second = kanvio::platform::make_sleep_watch([&] { ++woke_again; });
    ASSERT_NE(second->native_window(), nullptr);
    ::SendMessageW(static_cast<HWND>(second->native_window()), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(woke_again, 1);
}

TEST(SessionEnd, TheSessionsEndSavesWhatIsTypedEachTimeItIsAnnounced) {
    int saved = 0;
    int quit = 0;
    auto watch = kanvio::platform::watch_session_end({[&] { ++quit; }, [&] { ++saved; }});
    ASSERT_NE(watch, nullptr);
    const auto window = static_cast<HWND>(watch->native_window());
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(saved, 1);
    ::SendMessageW(window, WM_ENDSESSION, FALSE, 0); // the end was called off
    EXPECT_EQ(saved, 1);
    ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(quit, 0); // the system ends the process; the program does not quit by itself
}

} // namespace
