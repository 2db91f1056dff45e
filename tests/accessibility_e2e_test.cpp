// kanvio-dev, black-box, read as a screen reader reads it: over the accessibility bus
// (AT-SPI) of the test session, against the fake service. The main window's tabs with their
// counts, a card's title and meta line, the status line and the pin entry; the settings
// window's sections and its authentication button; and a card opened through its action.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/atspi.hpp"
#include "support/fake_service.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/service_config.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;
using namespace std::chrono_literals;
using test::AccessibleNode;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char arg0[] = "accessibility_e2e_test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

std::string text_of(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? test::read_file(p) : std::string();
}

const AccessibleNode* first_of(const std::vector<AccessibleNode>& tree,
                               const std::function<bool(const AccessibleNode&)>& pred) {
    const auto it = std::find_if(tree.begin(), tree.end(), pred);
    return it == tree.end() ? nullptr : &*it;
}

const AccessibleNode* named(const std::vector<AccessibleNode>& tree, const QString& name) {
    return first_of(tree, [&](const AccessibleNode& n) { return n.name == name; });
}

std::string dump(const std::vector<AccessibleNode>& tree) {
    std::string out;
    for (const auto& n : tree)
        out += std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + "[" + n.role.toStdString() + "] " +
               n.name.toStdString() +
               (n.description.isEmpty() ? "" : " | " + n.description.left(60).toStdString()) + "\n";
    return out;
}

class AccessibilityE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
            GTEST_SKIP() << "needs the X server and session bus of tests/run-headless";
        app();
        test::write_monitoring_home(home);
    }

    // The program's tree once `pred` holds in it; the last tree read otherwise.
    std::vector<AccessibleNode>
    tree_when(test::AtspiReader& reader, int pid,
              const std::function<bool(const std::vector<AccessibleNode>&)>& pred) {
        std::vector<AccessibleNode> tree;
        test::wait_until(
            [&] {
                tree = reader.tree_of(pid);
                return pred(tree);
            },
            30s);
        return tree;
    }

    test::TempHome home;
    test::FakeService fake;
    test::PrivateBus bus; // popups go nowhere
    std::filesystem::path dev_log = home.path() / "dev.log";
    std::filesystem::path open_log = home.path() / "open.log";
};

TEST_F(AccessibilityE2E, AScreenReaderReadsBothWindowsAndOpensACard) {
    test::AtspiReader reader;
    ASSERT_TRUE(reader.error().isEmpty()) << reader.error().toStdString();
    test::Process dev(test::build_binary("kanvio-dev"),
                      {"--connect-to", fake->connect_to(), "--ca-file", fake->ca_file(), "--open-log",
                       open_log.string(), "--sound-log", (home.path() / "sound.log").string(), "--notify-bus",
                       bus.address()},
                      {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "xcb"}}, dev_log.string());

    // The first pass has reported: the status line tells when, and both updates are cards.
    const QString unread2 = QString::fromUtf8("未読 (2)");
    auto tree = tree_when(reader, dev.pid(), [&](const auto& t) {
        return named(t, unread2) && first_of(t, [](const AccessibleNode& n) {
                   return n.name.startsWith(QString::fromUtf8("最終確認: "));
               });
    });
    ASSERT_TRUE(named(tree, unread2)) << dump(tree) << text_of(dev_log);
    const auto* window = first_of(tree, [](const AccessibleNode& n) { return n.depth == 1; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->name, "Kanvio");
    EXPECT_TRUE(named(tree, QString::fromUtf8("📌 ピン留め"))) << dump(tree);
    const auto* status = first_of(
        tree, [](const AccessibleNode& n) { return n.name.startsWith(QString::fromUtf8("最終確認: ")); });
    ASSERT_TRUE(status) << dump(tree);
    // A control: pressing it starts a check, or opens the settings when a space has a problem.
    EXPECT_EQ(status->role, "push button");
    const auto* next = first_of(
        tree, [](const AccessibleNode& n) { return n.name.startsWith(QString::fromUtf8("次回確認: ")); });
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
    ASSERT_TRUE(test::wait_until([&] { return !text_of(open_log).empty(); }, 10s)) << text_of(dev_log);
    EXPECT_EQ(text_of(open_log).rfind(
                  std::string("https://") + test::SPACE + "." + PRIMARY_DOMAIN + "/view/PROJ-1#comment-", 0),
              0u)
        << text_of(open_log);
    tree = tree_when(reader, dev.pid(),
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
    tree = tree_when(reader, dev.pid(), [&](const auto& t) { return named(t, auth) != nullptr; });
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
    dev.kill_hard();
}

} // namespace
