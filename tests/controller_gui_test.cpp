// The controller as the one owner of the configuration and of the poller's policy: one pass
// per request to start, the settings window reading and writing through it, and an
// authentication's result applied to what the user has now.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/fake_service.hpp"
#include "support/service_config.hpp"
#include "support/window_fixture.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/widgets/toggle_switch.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

using test::monitor_project;
using test::monitoring_config;

// Requests for a project's issue list: one per pass over one project.
int issue_lists(test::FakeService& fake) {
    int n = 0;
    for (const auto& r : fake->requests())
        if (r.path == "/api/v2/issues") ++n;
    return n;
}

class Controller : public test::WindowTest {
protected:
    // Opens the main window and waits for what follows its first paint.
    void open_started(const Config& config) {
        open_window(config);
        ASSERT_TRUE(test::pump_until([this] { return controller->background_started(); }, 10s));
    }
    // Waits for one reported pass, then long enough for a second one to show up.
    void settle(QSignalSpy& done, int passes) {
        ASSERT_TRUE(test::pump_until([&] { return done.count() >= passes; }, 20s));
        test::pump_until([] { return false; }, 1500ms);
    }
    ui::SettingsWindow* open_settings() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a window closed before goes now
        QTest::mouseClick(find("settings_button"), Qt::LeftButton);
        return window->findChild<ui::SettingsWindow*>("SettingsWindow");
    }
};

TEST_F(Controller, EachRequestToStartPollingRunsExactlyOnePass) {
    struct Case {
        const char* name;
        bool paused; // at start
        std::function<void()> start;
    };
    const Case cases[] = {
        {"monitoring switch on", true,
         [this] { QTest::mouseClick(find<ui::widgets::ToggleSwitch>("toggle_switch"), Qt::LeftButton); }},
        {"restart after authentication", false, [this] { controller->restart_after_authentication(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeService fake;
        monitor_project();
        open_started(monitoring_config(c.paused));
        if (!c.paused) {
            // The start's own first pass, out of the way.
            QSignalSpy first(controller.get(), &ui::AppController::pollDone);
            settle(first, 1);
        }
        fake->reset_counters();
        QSignalSpy done(controller.get(), &ui::AppController::pollDone);
        c.start();
        EXPECT_TRUE(controller->poller().running());
        settle(done, 1);
        EXPECT_EQ(issue_lists(fake), 1) << "one pass, not the loop's and a trigger's";
        EXPECT_EQ(done.count(), 1);
        window.reset();
        controller.reset();
    }
}

TEST_F(Controller, OpeningTheSettingsWindowAsksTheCredentialStoreNothing) {
    Config c = monitoring_config(true);
    c["workspaces"].push_back(Json{{"space", "beta"}, {"apiKey", "KEY-B"}, {"userId", 2}});
    open_started(c);
    home.keys().reset_calls();
    auto* settings = open_settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(home.keys().calls(), 0);
    // It shows the program's copy, keys included.
    const auto keys = settings->findChildren<QLineEdit*>("workspace_api_key");
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[1]->text(), "KEY-B");
    settings->close();
}

TEST_F(Controller, AnAuthenticationEndingAfterTheWindowClosedAndTheSwitchWentOffLosesNothing) {
    test::FakeService fake;
    monitor_project();
    open_started(monitoring_config(false));
    QSignalSpy first(controller.get(), &ui::AppController::pollDone);
    settle(first, 1);

    auto* settings = open_settings();
    ASSERT_NE(settings, nullptr);
    fake->set_fault("/api/v2/projects", {.delay_ms = 1500});
    QSignalSpy applied(controller.get(), &ui::AppController::authenticationApplied);
    settings->findChild<QPushButton*>("auth_btn")->click();
    ASSERT_TRUE(test::pump_until(
        [&] {
            for (const auto& r : fake->requests())
                if (r.path == "/api/v2/projects") return true;
            return false;
        },
        10s));
    settings->close();
    QApplication::processEvents();

    // Meanwhile: monitoring off, and another setting in a window opened again.
    QTest::mouseClick(find<ui::widgets::ToggleSwitch>("toggle_switch"), Qt::LeftButton);
    EXPECT_FALSE(controller->poller().running());
    auto* again = open_settings();
    ASSERT_NE(again, nullptr);
    auto* interval = again->findChild<QComboBox*>("interval");
    interval->setCurrentIndex(interval->findText("30"));
    emit interval->activated(interval->currentIndex());
    again->close();

    ASSERT_TRUE(test::pump_until([&] { return applied.count() == 1; }, 30s));
    const Json file = Json::parse(test::read_file(home.config_dir() / "config.json"));
    EXPECT_EQ(file["isPollingPaused"], true) << "the switch stays off";
    EXPECT_EQ(file["pollingInterval"], 30);
    EXPECT_EQ(file["workspaces"][0]["domain"], PRIMARY_DOMAIN);
    EXPECT_EQ(file["all_projects"].size(), 2u);
    EXPECT_TRUE(controller->settings().polling_paused());
    EXPECT_EQ(controller->settings().polling_interval(), 30);
    EXPECT_FALSE(controller->poller().running()) << "paused: the authentication starts no polling";
    EXPECT_FALSE(find<ui::widgets::ToggleSwitch>("toggle_switch")->isChecked());
}

} // namespace
