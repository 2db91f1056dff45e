// The program over the test session's real gnome-keyring whose collection is locked, as at
// login before the keyring is unlocked: it starts, its window shows before any unlock
// prompt, the monitoring switch and a setting are saved without losing the stored key, and
// the first pass after the keyring is unlocked uses the key, with no restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <atomic>

#include "platform/system_credential_store.hpp"
#include "support/fake_service.hpp"
#include "support/secret_service_lock.hpp"
#include "support/service_config.hpp"
#include "support/window_fixture.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/widgets/toggle_switch.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Requests that carried `key` (its query holds it).
int requests_with_key(test::FakeService& fake, const std::string& key) {
    int n = 0;
    for (const auto& r : fake->requests())
        if (r.query.find("apiKey=" + key) != std::string::npos) ++n;
    return n;
}

class LockedKeyring : public test::WindowTest {
protected:
    void SetUp() override {
        if (std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
            GTEST_SKIP() << "needs the session of tests/run-headless (a Secret Service on a private bus)";
        WindowTest::SetUp();
        set_credential_store(platform::make_system_credential_store());
        clear_api_keys();
    }
    void TearDown() override {
        platform::set_unlock_prompt({});
        if (test::default_collection_locked()) test::unlock_default_collection();
        WindowTest::TearDown();
        if (credential_store()) clear_api_keys();
    }
};

TEST_F(LockedKeyring, TheProgramRunsKeepsTheKeyAndUsesItOnceUnlocked) {
    test::FakeService fake;
    Config saved = DEFAULT_CONFIG();
    saved["workspaces"] = Json::array({test::fake_workspace()});
    save_config(saved);
    test::monitor_project();
    set_credential_store(platform::make_system_credential_store()); // nothing remembered from the save
    ASSERT_TRUE(test::lock_default_collection());

    // The stand-in for the prompt, which the user dismisses. It notes whether the window had
    // been painted by then.
    std::atomic<bool> painted{false};
    std::atomic<int> prompts{0};
    std::atomic<int> prompts_before_paint{0};
    platform::set_unlock_prompt([&](const std::string&) {
        ++prompts;
        if (!painted) ++prompts_before_paint;
        return false;
    });

    // Start as the program does: the file now, the keys after the first paint.
    controller = std::make_unique<ui::AppController>(load_config(KeyLookup::Later));
    window = std::make_unique<ui::BacklogApp>(*controller);
    struct PaintSeen : QObject {
        std::atomic<bool>& seen;
        explicit PaintSeen(std::atomic<bool>& s) : seen(s) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) seen = true;
            return false;
        }
    } paint_seen(painted);
    window->installEventFilter(&paint_seen);
    window->show();
    ASSERT_TRUE(test::pump_until([&] { return prompts > 0; }, 20s)) << "the first pass asks for the key";
    EXPECT_EQ(prompts_before_paint, 0) << "the window shows before the keyring is asked";
    window->removeEventFilter(&paint_seen);
    test::pump_until([] { return false; }, 1s);
    EXPECT_TRUE(controller->settings().workspaces().at(0).key_unreadable);
    EXPECT_TRUE(window->isVisible()) << "a locked keyring does not end the program";

    // The monitoring switch, twice, and a setting in the settings window: all saved.
    auto* sw = find<ui::widgets::ToggleSwitch>("toggle_switch");
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(load_config(KeyLookup::Later)["isPollingPaused"].get<bool>());
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_FALSE(load_config(KeyLookup::Later)["isPollingPaused"].get<bool>());
    test::pump_until([] { return false; }, 1s);
    QTest::mouseClick(find("settings_button"), Qt::LeftButton);
    auto* settings = window->findChild<ui::SettingsWindow*>("SettingsWindow");
    ASSERT_NE(settings, nullptr);
    auto* interval = settings->findChild<QComboBox*>("interval");
    interval->setCurrentIndex(interval->findText("20"));
    emit interval->activated(interval->currentIndex());
    settings->close();
    EXPECT_EQ(load_config(KeyLookup::Later)["pollingInterval"], 20);

    EXPECT_EQ(credential_store()->list(), std::vector<std::string>{test::SPACE}) << "the entry is still there";
    EXPECT_EQ(requests_with_key(fake, test::API_KEY), 0);

    // Unlocked: the next pass reads the key and uses it.
    ASSERT_TRUE(test::unlock_default_collection());
    const int asked = prompts;
    fake->reset_counters();
    QTest::mouseClick(find("check_now_button"), Qt::LeftButton);
    ASSERT_TRUE(test::pump_until(
        [&] {
            for (const auto& r : fake->requests())
                if (r.path == "/api/v2/issues" && r.query.find(std::string("apiKey=") + test::API_KEY) != std::string::npos)
                    return true;
            return false;
        },
        20s));
    EXPECT_EQ(prompts, asked) << "an unlocked keyring asks nothing";
    EXPECT_EQ(controller->settings().workspaces().at(0).apiKey, test::API_KEY);
    EXPECT_FALSE(controller->settings().workspaces().at(0).key_unreadable);
    EXPECT_EQ(credential_store()->read(test::SPACE), test::API_KEY);
}

} // namespace
