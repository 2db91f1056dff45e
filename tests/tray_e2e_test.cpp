// kanvio-dev, black-box, on the test session's X server with a real notification area
// (trayer): the icon, close-to-tray, the menu by mouse and keyboard, and quitting.
#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"
#include "support/service_config.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

class TrayE2E : public ::testing::Test, public test::DevDesktop {
protected:
    void SetUp() override {
        if (!headless_session()) GTEST_SKIP() << "needs the X server of tests/run-headless";
        test::app();
        test::write_file(home.config_dir() / "config.json", std::string(R"({
  "workspaces": [ { "space": ")") + test::SPACE + R"(", "apiKey": ")" +
                                                                test::API_KEY + R"(", "userId": 1 } ]
})");
        db::init_db();
        test::monitor_both_projects();
    }

    std::unique_ptr<test::Process> start() { return start_dev(fake, {.platform = "xcb"}); }

    // The main window while it is shown; 0 while hidden.
    unsigned long main_window(test::Process& p) {
        for (const auto& w : test::visible_windows_of(p.pid()))
            if (w.title == "Kanvio" && w.width >= 420) return w.id;
        return 0;
    }

    // Opens the icon's menu with a right click and picks the item `downs` steps down.
    void pick_from_menu(test::Process& p, int downs) {
        SCOPED_TRACE("menu item " + std::to_string(downs));
        const unsigned long icon = test::tray_icon_of(p.pid());
        ASSERT_NE(icon, 0u);
        // Two presses on the icon within the double-click time make a double click; a
        // user's clicks are further apart.
        test::pump_for(600ms);
        ASSERT_TRUE(test::click(icon, 3));
        ASSERT_TRUE(test::pump_until([&] { return test::popup_of(p.pid()) != 0; }, 5s)) << "no menu";
        std::vector<std::string> keys(static_cast<std::size_t>(downs), "Down");
        keys.push_back("Return");
        ASSERT_TRUE(test::press_keys(keys));
    }

    test::FakeService fake;
};

} // namespace

TEST_F(TrayE2E, TheIconLivesInTheTrayAndItsMenuOpensChecksAndQuits) {
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    ASSERT_TRUE(start_tray()) << "trayer did not start";
    auto dev = start();
    ASSERT_TRUE(
        test::pump_until([&] { return main_window(*dev) != 0 && test::tray_icon_of(dev->pid()) != 0; }, 20s))
        << "no main window or no tray icon\n"
        << dev_output();
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() == 3; }, 30s)) << dev_output();

    // The close button hides the window; the program and its icon stay.
    ASSERT_TRUE(test::request_close(main_window(*dev)));
    ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) == 0; }, 10s)) << "the window did not hide";
    test::pump_for(300ms);
    EXPECT_TRUE(dev->running());
    EXPECT_NE(test::tray_icon_of(dev->pid()), 0u);

    // "今すぐ確認" while hidden starts a pass, and a new comment is still announced.
    const auto added = fake->add_comment(test::SPACE, "SUB-1", "追記");
    pick_from_menu(*dev, 2);
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() == 4; }, 30s)) << dev_output();
    EXPECT_EQ(server.calls[3].summary, "更新: SUB");
    EXPECT_EQ(main_window(*dev), 0u) << "checking does not show the window";
    test::pump_for(200ms);
    server.invoke_action(server.calls[3].id, "open");
    const std::string anchor = "SUB-1#comment-" + std::to_string(added["id"].get<int>());
    EXPECT_TRUE(
        test::pump_until([&] { return test::text_of(open_log).find(anchor) != std::string::npos; }, 10s));

    // A click on the icon brings the window back with the keyboard focus.
    ASSERT_TRUE(test::click(test::tray_icon_of(dev->pid()), 1));
    ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) != 0; }, 10s))
        << "the window did not come back";
    EXPECT_TRUE(
        test::pump_until([&] { return test::is_inside(test::input_focus(), main_window(*dev)); }, 5s));

    // Hidden again, "開く" from the menu does the same.
    ASSERT_TRUE(test::request_close(main_window(*dev)));
    ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) == 0; }, 10s));
    pick_from_menu(*dev, 1);
    ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) != 0; }, 10s))
        << "開く did not show the window";
    EXPECT_TRUE(
        test::pump_until([&] { return test::is_inside(test::input_focus(), main_window(*dev)); }, 5s));

    // "終了" ends the process normally, every thread joined.
    pick_from_menu(*dev, 3);
    EXPECT_EQ(dev->wait(15s), 0) << dev_output();
    EXPECT_EQ(dev_output().find("still running"), std::string::npos) << dev_output();
}

TEST_F(TrayE2E, WithoutATrayTheCloseButtonEndsTheProgram) {
    // The X server lets go of an ended tray's selection on its own time.
    ASSERT_TRUE(test::wait_until([] { return test::tray_owner() == 0; }, 5s))
        << "a notification area is running";
    auto dev = start();
    ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) != 0; }, 20s)) << dev_output();
    ASSERT_TRUE(test::request_close(main_window(*dev)));
    EXPECT_EQ(dev->wait(15s), 0) << dev_output();
    EXPECT_EQ(dev_output().find("still running"), std::string::npos) << dev_output();
}

// Windows 11 tucks a new tray icon away: a user who closed the window starts the program
// again, and the running one shows its window, with the keyboard focus; the second start
// ends without a window of its own.
TEST_F(TrayE2E, ASecondStartShowsTheHiddenWindowWithTheFocus) {
    ASSERT_TRUE(start_tray()) << "trayer did not start";
    auto dev = start();
    ASSERT_TRUE(
        test::pump_until([&] { return main_window(*dev) != 0 && test::tray_icon_of(dev->pid()) != 0; }, 20s))
        << dev_output();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(test::request_close(main_window(*dev)));
        ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) == 0; }, 10s))
            << "the window did not hide";
        // A box of its own would wait for the user: the second start ends by itself.
        auto second = start();
        EXPECT_EQ(second->wait(10s), 0);
        ASSERT_TRUE(test::pump_until([&] { return main_window(*dev) != 0; }, 10s))
            << "the window did not come back\n"
            << dev_output();
        EXPECT_TRUE(
            test::pump_until([&] { return test::is_inside(test::input_focus(), main_window(*dev)); }, 5s));
    }
    pick_from_menu(*dev, 3);
    EXPECT_EQ(dev->wait(15s), 0) << dev_output();
}
