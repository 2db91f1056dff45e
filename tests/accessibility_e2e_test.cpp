// kanvio-dev, black-box, read as a screen reader reads it: over the accessibility bus
// (AT-SPI) of the test session, against the fake service. The main window's tabs with their
// counts, a card's title and meta line, the status line and the pin entry; the settings
// window's sections and its authentication button; and a card opened through its action.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/atspi.hpp"
#include "support/dev_desktop.hpp"
#include "support/qt_app.hpp"
#include "support/service_config.hpp"

using namespace kanvio;
using namespace std::chrono_literals;
using test::AccessibleNode;
using test::dump;
using test::first_of;
using test::named;
using test::named_starting;

namespace {

class AccessibilityE2E : public ::testing::Test, public test::DevDesktop {
protected:
    void SetUp() override {
        if (!headless_session()) GTEST_SKIP() << "needs the X server and session bus of tests/run-headless";
        test::app();
        test::write_monitoring_home(home);
    }

    // No notification server on the desktop's bus: popups go nowhere.
    test::FakeService fake;
};

TEST_F(AccessibilityE2E, AScreenReaderReadsBothWindowsAndOpensACard) {
    test::AtspiReader reader;
    ASSERT_TRUE(reader.error().isEmpty()) << reader.error().toStdString();
    const auto dev = start_dev(fake, {.platform = "xcb"});

    // The first pass has reported: the status line tells when, and both updates are cards.
    const QString unread2 = QString::fromUtf8("未読 (2)");
    auto tree = reader.tree_when(dev->pid(), [&](const auto& t) {
        return named(t, unread2) && named_starting(t, QString::fromUtf8("最終確認: "));
    });
    ASSERT_TRUE(named(tree, unread2)) << dump(tree) << dev_output();
    const auto* window = first_of(tree, [](const AccessibleNode& n) { return n.depth == 1; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->name, "Kanvio");
    EXPECT_TRUE(named(tree, QString::fromUtf8("📌 ピン留め"))) << dump(tree);
    const auto* status = named_starting(tree, QString::fromUtf8("最終確認: "));
    ASSERT_TRUE(status) << dump(tree);
    // A control: pressing it starts a check, or opens the settings when a space has a problem.
    EXPECT_EQ(status->role, "push button");
    const auto* next = named_starting(tree, QString::fromUtf8("次回確認: "));
    EXPECT_TRUE(next) << dump(tree);
    const auto* entry = named(tree, QString::fromUtf8("ピン留めする課題キー"));
    ASSERT_TRUE(entry) << dump(tree);
    EXPECT_TRUE(entry->role == "entry" || entry->role == "text") << entry->role.toStdString();

    // A card: its title as the name, the meta line first in its description.
    const auto* card = named(tree, QString::fromUtf8("件名 1"));
    ASSERT_TRUE(card) << dump(tree);
    EXPECT_EQ(card->role, "list item");
    const QStringList lines = card->description.split('\n');
    ASSERT_GE(lines.size(), 2) << card->description.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("[acme]  PROJ  "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QString::fromUtf8("件名 1"));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("更新: 佐藤 花子"))) << card->description.toStdString();
    EXPECT_TRUE(lines.contains(QString::fromUtf8("担当: 山田 太郎"))) << card->description.toStdString();

    // Pressing the title through its action opens the issue at its oldest new comment and
    // marks it read: the tab's count drops.
    const QStringList actions = reader.actions(*card);
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_TRUE(reader.do_action(*card, actions.first())) << actions.join(",").toStdString();
    ASSERT_TRUE(test::wait_until([&] { return !test::text_of(open_log).empty(); }, 10s)) << dev_output();
    EXPECT_EQ(test::text_of(open_log).rfind(
                  std::string("https://") + test::SPACE + "." + PRIMARY_DOMAIN + "/view/PROJ-1#comment-", 0),
              0u)
        << test::text_of(open_log);
    tree = reader.tree_when(dev->pid(),
                            [](const auto& t) { return named(t, QString::fromUtf8("未読 (1)")) != nullptr; });
    EXPECT_TRUE(named(tree, QString::fromUtf8("未読 (1)"))) << dump(tree);
    EXPECT_FALSE(named(tree, QString::fromUtf8("件名 1"))) << dump(tree);

    // The settings button, pressed as a screen reader presses it, opens the settings
    // window; its sections and the authentication button are there to be read.
    const auto* settings_button = named(tree, QString::fromUtf8("設定"));
    ASSERT_TRUE(settings_button) << dump(tree);
    EXPECT_EQ(settings_button->role, "push button");
    const QStringList button_actions = reader.actions(*settings_button);
    ASSERT_FALSE(button_actions.isEmpty());
    ASSERT_TRUE(reader.do_action(*settings_button, button_actions.first()));
    const QString auth = QString::fromUtf8("全組織を認証してプロジェクト一覧を取得");
    tree = reader.tree_when(dev->pid(), [&](const auto& t) { return named(t, auth) != nullptr; });
    const auto* dialog = first_of(
        tree, [](const AccessibleNode& n) { return n.depth == 1 && n.name == QString::fromUtf8("設定"); });
    ASSERT_TRUE(dialog) << dump(tree);
    EXPECT_EQ(dialog->role, "dialog");
    const auto* auth_button = named(tree, auth);
    ASSERT_TRUE(auth_button) << dump(tree);
    EXPECT_EQ(auth_button->role, "push button");
    for (const char* section : {"ワークスペース設定", "通知設定", "表示・起動設定", "監視間隔",
                                "監視プロジェクト管理", "設定リセット", "開発支援"}) {
        const auto* s = named(tree, QString::fromUtf8(section));
        EXPECT_TRUE(s && s->role == "label") << section << "\n" << dump(tree);
    }
    EXPECT_TRUE(named(tree, QString::fromUtf8("スペース名 1"))) << dump(tree);
    dev->kill_hard();
}

} // namespace
