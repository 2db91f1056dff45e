// New updates announced by the controller: the sound, then the popup, for each update a
// pass files as new, in the pass's order, with recording doubles for sound and notifier.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/app_controller.hpp"
#include "core/store/db.hpp"
#include "support/fake_service.hpp"
#include "support/notification_server.hpp"
#include "support/poller_virtual_clock.hpp"
#include "support/qt_app.hpp"
#include "support/service_config.hpp"
#include "support/temp_home.hpp"
#include "ui/main_window.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Sound and popups land in one list, so their order shows.
struct Events {
    std::vector<std::string> list;
};

class RecordingSound : public platform::Sound {
public:
    explicit RecordingSound(Events& e) : _e(e) {}
    void play_information() override { _e.list.push_back("sound"); }

private:
    Events& _e;
};

class RecordingNotifier : public platform::Notifier {
public:
    RecordingNotifier(Events& e, bool available) : _e(e), _available(available) {}
    bool available() const override { return _available; }
    void show(const platform::Notification& n) override {
        _e.list.push_back("popup " + n.summary + " | " + n.body + " | " + n.address);
    }

private:
    Events& _e;
    bool _available;
};

// A controller over the fake service that monitors both its projects, with recording
// doubles for the sound and the notifier.
std::unique_ptr<ui::AppController> announcing(Events& events, bool notifications,
                                              bool notifier_available = true, PollerOptions options = {}) {
    db::init_db();
    test::monitor_both_projects();
    Config config = DEFAULT_CONFIG();
    config["workspaces"] = Json::array({test::fake_workspace()});
    config["enableDesktopNotification"] = notifications;
    auto controller = std::make_unique<ui::AppController>(config, std::move(options));
    controller->set_announcers(std::make_unique<RecordingSound>(events),
                               std::make_unique<RecordingNotifier>(events, notifier_available));
    return controller;
}

// Runs one pass through the controller and waits for its report.
bool one_pass(ui::AppController& controller, std::chrono::seconds timeout = 30s) {
    bool done = false;
    auto connection = QObject::connect(&controller, &ui::AppController::pollDone, [&] { done = true; });
    controller.poller().trigger_now();
    const bool ok = test::pump_until([&] { return done; }, timeout);
    QObject::disconnect(connection);
    return ok;
}

const std::string ADDRESS = std::string("https://acme.") + PRIMARY_DOMAIN + "/view/";

} // namespace

TEST(Announce, EachNewUpdateSoundsThenPopsUpInThePassOrderAndOnlyOnce) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    Events events;
    const auto controller = announcing(events, true);

    ASSERT_TRUE(one_pass(*controller));
    // PROJ first (its issues newest first), then SUB; PROJ-1's oldest new comment is 5.
    EXPECT_EQ(events.list, (std::vector<std::string>{
                               "sound",
                               "popup 更新: PROJ | PROJ-1: 件名 1 | " + ADDRESS + "PROJ-1#comment-5",
                               "sound",
                               "popup 更新: PROJ | PROJ-2: 件名 2 | " + ADDRESS + "PROJ-2",
                               "sound",
                               "popup 更新: SUB | SUB-1: サブの件名 | " + ADDRESS + "SUB-1",
                           }));

    // Nothing new: nothing at all. Then one new comment: one sound, one popup.
    events.list.clear();
    ASSERT_TRUE(one_pass(*controller));
    EXPECT_TRUE(events.list.empty());
    const auto added = fake->add_comment(test::SPACE, "SUB-1", "追記");
    ASSERT_TRUE(one_pass(*controller));
    EXPECT_EQ(events.list, (std::vector<std::string>{"sound", "popup 更新: SUB | SUB-1: サブの件名 | " +
                                                                  ADDRESS + "SUB-1#comment-" +
                                                                  std::to_string(added["id"].get<int>())}));
}

TEST(Announce, WithDesktopNotificationsOffTheListFillsSilently) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    Events events;
    const auto controller = announcing(events, false);

    ASSERT_TRUE(one_pass(*controller));
    EXPECT_TRUE(events.list.empty());
    EXPECT_EQ(db::get_unread_issues().size(), 3u);
}

TEST(Announce, WithoutANotificationServiceEachUpdateStillSounds) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    Events events;
    const auto controller = announcing(events, true, false);

    ASSERT_TRUE(one_pass(*controller));
    EXPECT_EQ(events.list, (std::vector<std::string>{"sound", "sound", "sound"}));
    EXPECT_EQ(db::get_unread_issues().size(), 3u);
}

namespace {

// The test scenario with `count` more issues of PROJ, changed an hour ago or so, the
// newest first.
fake::Json scenario_with_burst(int count) {
    fake::Json scenario = test::test_scenario();
    auto& issues = scenario["spaces"][0]["issues"];
    for (int i = 1; i <= count; ++i)
        issues.push_back(fake::Json{{"id", 5000 + i},
                                    {"projectId", test::PROJECT_ID},
                                    {"issueKey", "PROJ-" + std::to_string(100 + i)},
                                    {"summary", "一括 " + std::to_string(i)},
                                    {"issueType", {{"id", 1}, {"name", "タスク"}}},
                                    {"status", {{"id", 1}, {"name", "未対応"}}},
                                    {"updated", "now-" + std::to_string(60 * 60 + i) + "s"},
                                    {"updatedUser", {{"id", 2}, {"name", "佐藤 花子"}}},
                                    {"assignee", nullptr},
                                    {"comments", fake::Json::array()}});
    return scenario;
}

} // namespace

// A pass that finds many: every update filed, the first five told one by one in the pass's
// order, the rest in one summary with one sound; its click shows the window on the unread
// list. Paced in virtual time, so a thousand comment lists cost no waiting.
TEST(Announce, ABurstIsToldInFivePopupsAndOneSummaryWhoseClickShowsTheUnreadList) {
    QApplication app(test::app_argc(), test::app_argv());
    for (const int extra : {37, 997}) {
        test::TempHome home;
        test::FakeService fake(scenario_with_burst(extra));
        Events events;
        PollerOptions virtual_time;
        virtual_time.clock = std::make_shared<test::VirtualClock>();
        const auto controller = announcing(events, true, true, std::move(virtual_time));
        // A thousand comment lists over TLS take a while on a busy machine.
        ASSERT_TRUE(one_pass(*controller, 300s));
        const int updates = extra + 3;
        ASSERT_EQ(db::get_unread_issues().size(), static_cast<std::size_t>(updates));
        ASSERT_EQ(events.list.size(), 12u) << updates;
        // PROJ's issues, newest first: PROJ-1 (ten minutes ago), then the burst's (an hour
        // ago); PROJ-2 (two hours) and SUB-1 come later and go into the summary.
        EXPECT_EQ(events.list[1], "popup 更新: PROJ | PROJ-1: 件名 1 | " + ADDRESS + "PROJ-1#comment-5");
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(events.list[static_cast<std::size_t>(2 * i + 1)],
                      "popup 更新: PROJ | PROJ-" + std::to_string(100 + i) + ": 一括 " + std::to_string(i) +
                          " | " + ADDRESS + "PROJ-" + std::to_string(100 + i));
        for (std::size_t i = 0; i < 12; i += 2)
            EXPECT_EQ(events.list[i], "sound");
        EXPECT_EQ(events.list[11], "popup ほか " + std::to_string(updates - 5) +
                                       " 件の更新 | 未読一覧ですべて確認できます | kanvio:unread");

        // The next pass counts afresh: one new comment, one popup of its own.
        events.list.clear();
        fake->add_comment(test::SPACE, "SUB-1", "追記");
        ASSERT_TRUE(one_pass(*controller));
        ASSERT_EQ(events.list.size(), 2u);
        EXPECT_EQ(events.list[1].rfind("popup 更新: SUB | SUB-1", 0), 0u);

        // The summary's click: the hidden window comes back, on the unread list.
        ui::BacklogApp window(*controller);
        window._on_tab_change(ui::BacklogApp::Tab::Pinned);
        ASSERT_EQ(window.current_tab(), ui::BacklogApp::Tab::Pinned);
        ASSERT_FALSE(window.isVisible());
        controller->open_notification(ui::AppController::UNREAD_ADDRESS);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.current_tab(), ui::BacklogApp::Tab::Unread);
        EXPECT_EQ(window.findChild<QWidget*>("tab_unread")->property("checked").toBool(), true);
    }
}
