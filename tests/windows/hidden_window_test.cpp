// The hidden windows the platform's services own: which messages reach them, that each
// answers through its own handler, and that a window goes with its owner.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <vector>

#include "platform/hidden_window_win.hpp"

namespace {

using kanvio::platform::HiddenWindow;

// Dispatches what was posted to this thread's windows, as the program's event loop does.
void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// A window that records the test's messages it gets and answers them with `answer`.
struct Recorder {
    Recorder(HiddenWindow::Reach reach, UINT watched, LRESULT answer)
        : window(L"KanvioHiddenWindowTest", reach,
                 [this, watched, answer](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                     if (message != watched) return std::nullopt;
                     got.push_back(wparam);
                     return answer;
                 }) {}
    std::vector<WPARAM> got;
    HiddenWindow window;
};

TEST(HiddenWindow, BroadcastsReachOnlyTopLevelWindowsAndEachWindowAnswersThroughItsOwnHandler) {
    const UINT message = ::RegisterWindowMessageW(L"KanvioHiddenWindowTest");
    ASSERT_NE(message, 0u);
    // Two windows of one class at once: the class is registered once, each keeps its handler.
    Recorder top(HiddenWindow::Reach::broadcasts, message, 11);
    Recorder only(HiddenWindow::Reach::posted_only, message, 22);
    ASSERT_NE(top.window.handle(), nullptr);
    ASSERT_NE(only.window.handle(), nullptr);

    ASSERT_TRUE(::PostMessageW(HWND_BROADCAST, message, 1, 0));
    pump();
    EXPECT_EQ(top.got, std::vector<WPARAM>{1});
    EXPECT_TRUE(only.got.empty()); // a message-only window gets no broadcast

    ASSERT_TRUE(::PostMessageW(only.window.handle(), message, 2, 0));
    pump();
    EXPECT_EQ(only.got, std::vector<WPARAM>{2});
    EXPECT_EQ(::SendMessageW(top.window.handle(), message, 3, 0), 11);
    EXPECT_EQ(::SendMessageW(only.window.handle(), message, 4, 0), 22);
    EXPECT_EQ(top.got, (std::vector<WPARAM>{1, 3}));
    EXPECT_EQ(only.got, (std::vector<WPARAM>{2, 4}));
}

TEST(HiddenWindow, WhatTheHandlerLeavesGetsTheDefaultAndTheWindowGoesWithItsOwner) {
    const UINT message = ::RegisterWindowMessageW(L"KanvioHiddenWindowTest");
    HWND gone = nullptr;
    {
        Recorder top(HiddenWindow::Reach::broadcasts, message, 11);
        gone = top.window.handle();
        ASSERT_NE(gone, nullptr);
        // The default handling answers what the handler leaves: here, the window's title.
        wchar_t title[16] = {};
        EXPECT_EQ(::SendMessageW(gone, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(title)), 6);
        EXPECT_STREQ(title, L"Kanvio");
        EXPECT_TRUE(top.got.empty());
    }
    EXPECT_FALSE(::IsWindow(gone));

    // The class registered before serves the next window, which answers through its own handler.
    Recorder next(HiddenWindow::Reach::posted_only, message, 33);
    ASSERT_NE(next.window.handle(), nullptr);
    EXPECT_EQ(::SendMessageW(next.window.handle(), message, 5, 0), 33);
    EXPECT_EQ(next.got, std::vector<WPARAM>{5});
}

} // namespace
