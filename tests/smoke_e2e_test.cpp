// The newcomer's whole path, black-box, with every part real and separate: kanvio-dev on the
// test session's X server with a notification area (trayer), the fake service as its own
// process, a recording notification server on a private bus and the session's keyring. The
// user starts from an empty home and drives the program with the keyboard only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/notification_server.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char arg0[] = "smoke_e2e_test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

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

std::string value_of(const std::string& text, const std::string& key) {
    const auto at = text.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    return text.substr(start, text.find('\n', start) - start);
}

std::string text_of(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? test::read_file(p) : std::string();
}

// Standard output of a shell command.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

bool type_text(const std::string& text) {
    std::vector<std::string> keys;
    for (const char c : text)
        keys.emplace_back(1, c);
    return test::press_keys(keys);
}

class SmokeE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
            GTEST_SKIP() << "needs the X server and keyring of tests/run-headless";
        app();
    }

    // The top-level window of `p` with this title, shown; 0 otherwise.
    unsigned long window_titled(test::Process& p, const std::string& title, int min_width = 0) {
        for (const auto& w : test::visible_windows_of(p.pid()))
            if (w.title == title && w.width >= min_width) return w.id;
        return 0;
    }

    std::string dev_output() { return text_of(dev_log); }

    test::TempHome home;
    test::PrivateBus bus;
    std::filesystem::path dev_log = home.path() / "dev.log";
    std::filesystem::path open_log = home.path() / "open.log";
};

} // namespace

TEST_F(SmokeE2E, ANewUserSetsUpBySettingsGetsANotificationOpensTheIssueAndQuits) {
    // The service, as its own process.
    const auto scenario_file = home.path() / "scenario.json";
    test::write_file(scenario_file, scenario());
    const auto fake_log = home.path() / "fake.log";
    test::Process fake(test::build_binary("tools/fake_backlog/fake-backlog"),
                       {"--scenario", scenario_file.string()}, {}, fake_log.string());
    ASSERT_TRUE(
        test::wait_until([&] { return text_of(fake_log).find("ca_file=") != std::string::npos; }, 20s))
        << text_of(fake_log);
    const std::string connect_to = value_of(text_of(fake_log), "connect_to");
    const std::string ca_file = value_of(text_of(fake_log), "ca_file");

    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    test::Process trayer("/usr/bin/trayer",
                         {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                          "--transparent", "false", "--tint", "0xffffff"},
                         {}, (home.path() / "trayer.log").string());
    ASSERT_TRUE(test::wait_until([] { return test::tray_owner() != 0; }, 10s)) << "trayer did not start";

    // An empty home: no configuration, no store.
    ASSERT_FALSE(std::filesystem::exists(home.config_dir()));
    test::Process dev(test::build_binary("kanvio-dev"),
                      {"--connect-to", connect_to, "--ca-file", ca_file, "--open-log", open_log.string(),
                       "--sound-log", (home.path() / "sound.log").string(), "--notify-bus", bus.address()},
                      {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "xcb"}}, dev_log.string());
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
    const std::string config = text_of(home.config_dir() / "config.json");
    EXPECT_NE(config.find("\"" + SPACE_KEY + "\""), std::string::npos) << config;
    EXPECT_NE(config.find(PRIMARY_DOMAIN), std::string::npos) << config;
    EXPECT_EQ(config.find(API_KEY), std::string::npos) << config;
    // Only this run writes this key, whatever other tests of the session left for the space.
    EXPECT_EQ(run("secret-tool lookup application Kanvio space " + SPACE_KEY), API_KEY);
    EXPECT_NE(run("secret-tool search application Kanvio space " + SPACE_KEY + " 2>&1").find(API_KEY),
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
    ASSERT_TRUE(test::pump_until([&] { return !text_of(open_log).empty(); }, 10s)) << dev_output();
    EXPECT_EQ(text_of(open_log), address + "\n");

    // "終了", three steps down the icon menu (the separator is skipped), ends the program
    // normally.
    test::pump_for(600ms); // two clicks on the icon close together would make a double click
    ASSERT_TRUE(test::click(test::tray_icon_of(dev.pid()), 3));
    ASSERT_TRUE(test::pump_until([&] { return test::popup_of(dev.pid()) != 0; }, 5s)) << "no menu";
    ASSERT_TRUE(test::press_keys({"Down", "Down", "Down", "Return"}));
    EXPECT_EQ(dev.wait(15s), 0) << dev_output();

    // The key never reached the configuration file, also not at the end.
    const std::string final_config = text_of(home.config_dir() / "config.json");
    EXPECT_EQ(final_config.find(API_KEY), std::string::npos) << final_config;
    EXPECT_EQ(dev_output().find(API_KEY), std::string::npos) << "the key was logged";
}
