// The newcomer's whole path, black-box, with every part real and separate: kanvio-dev on the
// test session's X server with a notification area (trayer), the fake service as its own
// process, a recording notification server on a private bus and the session's keyring. The
// user starts from an empty home and drives the program with the keyboard only.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Lower-case letters and digits only: each is its own keysym, no modifier needed.
const std::string SPACE_KEY = "acme";
const std::string API_KEY = "smokekey4711";

std::string scenario() {
    return std::string(R"({
      "version": ")") +
           APP_VERSION + R"(",
      "spaces": [ { "space": ")" +
           SPACE_KEY + R"(", "domain": ")" + PRIMARY_DOMAIN + R"(",
        "users": [ { "id": 1, "name": "山田 太郎", "apiKey": ")" +
           API_KEY + R"(" } ],
        "projects": [ { "id": 10, "projectKey": "PROJ", "name": "プロジェクト" } ],
        "issues": [
          { "id": 100, "projectId": 10, "issueKey": "PROJ-1", "summary": "ログインできない", "updated": "now-5m",
            "issueType": {"id": 1, "name": "バグ"}, "status": {"id": 1, "name": "未対応"},
            "updatedUser": {"id": 2, "name": "佐藤 花子"}, "assignee": null,
            "comments": [ { "id": 7, "created": "now-5m", "content": "c", "notifications": [] } ] } ] } ] })";
}

bool type_text(const std::string& text) {
    std::vector<std::string> keys;
    for (const char c : text)
        keys.emplace_back(1, c);
    return test::press_keys(keys);
}

class SmokeE2E : public ::testing::Test, public test::DevDesktop {
protected:
    void SetUp() override {
        if (!headless_session()) GTEST_SKIP() << "needs the X server and keyring of tests/run-headless";
        test::app();
    }

    // The top-level window of `p` with this title, shown; 0 otherwise.
    unsigned long window_titled(test::Process& p, const std::string& title, int min_width = 0) {
        for (const auto& w : test::visible_windows_of(p.pid()))
            if (w.title == title && w.width >= min_width) return w.id;
        return 0;
    }
};

} // namespace

TEST_F(SmokeE2E, ANewUserSetsUpBySettingsGetsANotificationOpensTheIssueAndQuits) {
    // The service, as its own process.
    const auto scenario_file = home.path() / "scenario.json";
    test::write_file(scenario_file, scenario());
    test::FakeProcess fake(scenario_file, home.path() / "fake.log");
    ASSERT_TRUE(fake.up()) << fake.log();

    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    ASSERT_TRUE(start_tray()) << "trayer did not start";

    // An empty home: no configuration, no store.
    ASSERT_FALSE(std::filesystem::exists(home.config_dir()));
    const auto dev_process = start_dev(fake.connect_to(), fake.ca_file(), {.platform = "xcb"});
    test::Process& dev = *dev_process;
    unsigned long main = 0;
    ASSERT_TRUE(test::pump_until(
        [&] {
            main = window_titled(dev, "Kanvio", 420);
            return main != 0 && test::tray_icon_of(dev.pid()) != 0;
        },
        20s))
        << "no main window or no tray icon\n"
        << dev_output();
    // Without a window manager nothing hands the new window the keyboard: a click on the
    // icon brings it to the front with the focus, as a user would.
    test::pump_for(300ms);
    ASSERT_TRUE(test::click(test::tray_icon_of(dev.pid()), 1));
    ASSERT_TRUE(test::pump_until([&] { return test::is_inside(test::input_focus(), main); }, 10s))
        << "the main window did not take the focus";
    test::pump_for(300ms);

    // Activated, the window focuses its first stop, "今すぐ確認"; the next one is "⚙".
    ASSERT_TRUE(test::press_keys({"Tab", "space"}));
    unsigned long settings = 0;
    ASSERT_TRUE(test::pump_until(
        [&] {
            settings = window_titled(dev, "設定");
            return settings != 0 && test::is_inside(test::input_focus(), settings);
        },
        10s))
        << "the settings window did not open\n"
        << dev_output();
    test::pump_for(300ms);

    // The window opens with no entry focused: the first Tab reaches the first row's space
    // entry; the key entry is next, then the row's remove button, "＋ ワークスペースを追加"
    // and the authentication button.
    ASSERT_TRUE(test::press_keys({"Tab"}));
    ASSERT_TRUE(type_text(SPACE_KEY));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    ASSERT_TRUE(type_text(API_KEY));
    ASSERT_TRUE(test::press_keys({"Tab", "Tab", "Tab", "space"}));
    unsigned long success = 0;
    ASSERT_TRUE(test::pump_until(
        [&] {
            success = window_titled(dev, "認証成功");
            return success != 0 && test::is_inside(test::input_focus(), success);
        },
        20s))
        << "no focused success box\n"
        << dev_output();
    test::pump_for(300ms);
    ASSERT_TRUE(test::press_keys({"Return"}));
    ASSERT_TRUE(test::pump_until([&] { return window_titled(dev, "認証成功") == 0; }, 5s));

    // Authentication saved the space with its domain and user, and the key in the keyring only.
    const std::string config = test::text_of(home.config_dir() / "config.json");
    EXPECT_NE(config.find("\"" + SPACE_KEY + "\""), std::string::npos) << config;
    EXPECT_NE(config.find(PRIMARY_DOMAIN), std::string::npos) << config;
    EXPECT_EQ(config.find(API_KEY), std::string::npos) << config;
    // Only this run writes this key, whatever other tests of the session left for the space.
    EXPECT_EQ(test::shell_output("secret-tool lookup application Kanvio space " + SPACE_KEY), API_KEY);
    EXPECT_NE(test::shell_output("secret-tool search application Kanvio space " + SPACE_KEY + " 2>&1")
                  .find(API_KEY),
              std::string::npos);

    // The settings window does not get the keyboard back by itself when the box closes
    // (there is no window manager): a click on its bare left margin gives it back, with no
    // entry focused. The first Tab reaches the space entry; Shift+Tab goes back to the first
    // stop and once more wraps to the last one. The project selector was built after the
    // window's other widgets, so the last stop is its "追加" (with the first project chosen).
    ASSERT_TRUE(test::click_at(settings, 6, 400, 1));
    ASSERT_TRUE(test::pump_until([&] { return test::is_inside(test::input_focus(), settings); }, 5s));
    test::pump_for(300ms);
    ASSERT_TRUE(test::press_keys({"Tab", "Shift+Tab", "Shift+Tab", "space"}));
    ASSERT_TRUE(test::pump_until([] { return db::get_all_projects().size() == 1; }, 10s))
        << "no project was added\n"
        << dev_output();
    EXPECT_EQ(db::get_all_projects()[0].projectKey, "PROJ");

    // Escape closes the settings window; a click on the icon gives the main window the
    // keyboard back, on the "⚙" it left from. Shift+Tab reaches "今すぐ確認".
    ASSERT_TRUE(test::press_keys({"Escape"}));
    ASSERT_TRUE(test::pump_until([&] { return window_titled(dev, "設定") == 0; }, 5s));
    test::pump_for(600ms);
    ASSERT_TRUE(test::click(test::tray_icon_of(dev.pid()), 1));
    ASSERT_TRUE(test::pump_until([&] { return test::is_inside(test::input_focus(), main); }, 10s));
    // Nothing was announced yet: the pass after authentication had no project to look at.
    test::pump_for(1s);
    ASSERT_TRUE(server.calls.empty()) << server.calls[0].summary.toStdString();
    ASSERT_TRUE(test::press_keys({"Shift+Tab", "space"}));

    // The pass announces the issue updated five minutes ago, and the popup's click opens it
    // at its new comment.
    ASSERT_TRUE(test::pump_until([&] { return !server.calls.empty(); }, 30s)) << dev_output();
    test::pump_for(500ms);
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].app_name, "Kanvio");
    EXPECT_EQ(server.calls[0].summary, "更新: PROJ");
    EXPECT_EQ(server.calls[0].body, "PROJ-1: ログインできない");
    server.invoke_action(server.calls[0].id, "default");
    const std::string address =
        std::string("https://") + SPACE_KEY + "." + PRIMARY_DOMAIN + "/view/PROJ-1#comment-7";
    ASSERT_TRUE(test::pump_until([&] { return !test::text_of(open_log).empty(); }, 10s)) << dev_output();
    EXPECT_EQ(test::text_of(open_log), address + "\n");

    // "終了", three steps down the icon menu (the separator is skipped), ends the program
    // normally.
    test::pump_for(600ms); // two clicks on the icon close together would make a double click
    ASSERT_TRUE(test::click(test::tray_icon_of(dev.pid()), 3));
    ASSERT_TRUE(test::pump_until([&] { return test::popup_of(dev.pid()) != 0; }, 5s)) << "no menu";
    ASSERT_TRUE(test::press_keys({"Down", "Down", "Down", "Return"}));
    EXPECT_EQ(dev.wait(15s), 0) << dev_output();

    // The key never reached the configuration file, also not at the end.
    const std::string final_config = test::text_of(home.config_dir() / "config.json");
    EXPECT_EQ(final_config.find(API_KEY), std::string::npos) << final_config;
    EXPECT_EQ(dev_output().find(API_KEY), std::string::npos) << "the key was logged";
}
