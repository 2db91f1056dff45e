// kanvio-dev, black-box, in the desktop's language: both windows read over the
// accessibility bus (AT-SPI) and the popups from a recording notification server. An
// English desktop gets no Japanese but the service's own data; a Japanese one, and one
// with no language set, get the Japanese texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/atspi.hpp"
#include "support/fake_service.hpp"
#include "support/notification_server.hpp"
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
    static char arg0[] = "language_e2e_test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// The service's own data in the fake's scenario (titles, names, types, statuses), and the
// project's name as the store holds it: they stay as the service gives them.
const QStringList SERVICE_DATA{"サブの件名", "運用の件名", "件名 1",    "件名 2",       "件名 3", "バグ",
                               "未対応",     "山田 太郎",  "佐藤 花子", "プロジェクト", "サブ",   "運用"};

// What remains Japanese once the service's data is taken out: kana, kanji, the full-width
// forms (a Japanese text's brackets and punctuation) and the reference mark "※".
QString japanese_left(QString text) {
    for (const QString& data : SERVICE_DATA)
        text.remove(data);
    static const QRegularExpression japanese(
        QString::fromUtf8("[\u203b\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]"));
    return japanese.match(text).hasMatch() ? text : QString();
}

std::string text_of(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? test::read_file(p) : std::string();
}

const AccessibleNode* named(const std::vector<AccessibleNode>& tree, const QString& name) {
    const auto it = std::find_if(tree.begin(), tree.end(), [&](const auto& n) { return n.name == name; });
    return it == tree.end() ? nullptr : &*it;
}

bool any_starts(const std::vector<AccessibleNode>& tree, const QString& prefix) {
    return std::any_of(tree.begin(), tree.end(), [&](const auto& n) { return n.name.startsWith(prefix); });
}

std::string dump(const std::vector<AccessibleNode>& tree) {
    std::string out;
    for (const auto& n : tree)
        out += std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + "[" + n.role.toStdString() + "] " +
               n.name.toStdString() + (n.description.isEmpty() ? "" : " | " + n.description.toStdString()) +
               "\n";
    return out;
}

// Every name and description of the tree that holds Japanese besides the service's data.
std::string japanese_in(const std::vector<AccessibleNode>& tree) {
    std::string out;
    for (const auto& n : tree)
        for (const QString* text : {&n.name, &n.description})
            if (!japanese_left(*text).isEmpty())
                out += "[" + n.role.toStdString() + "] " + text->toStdString() + "\n";
    return out;
}

struct LanguageCase {
    const char* name;
    // Set, or unset when empty, on top of the session's environment.
    std::map<std::string, std::string> env;
    bool english;
    // Texts that must be there, as the user reads them.
    const char* unread_tab;
    const char* settings_button;
    const char* last_check;
    const char* popup_summary;
    const char* popup_action;
    const char* auth_button;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

const LanguageCase CASES[] = {
    {"English",
     {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en_US"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
     true,
     "Unread (2)",
     "Settings",
     "Last check: ",
     "Updated: PROJ",
     "Open in Backlog",
     "Authenticate all spaces and fetch their projects"},
    // LANGUAGE comes first: a Japanese LANG under an English LANGUAGE is English.
    {"EnglishLanguageOverJapaneseLang",
     {{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en_US"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
     true,
     "Unread (2)",
     "Settings",
     "Last check: ",
     "Updated: PROJ",
     "Open in Backlog",
     "Authenticate all spaces and fetch their projects"},
    {"Japanese",
     {{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
     false,
     "未読 (2)",
     "設定",
     "最終確認: ",
     "更新: PROJ",
     "Backlogで開く",
     "全組織を認証してプロジェクト一覧を取得"},
    {"NoLanguageSet",
     {{"LANG", ""}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
     false,
     "未読 (2)",
     "設定",
     "最終確認: ",
     "更新: PROJ",
     "Backlogで開く",
     "全組織を認証してプロジェクト一覧を取得"},
};

class LanguageE2E : public ::testing::TestWithParam<LanguageCase> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
            GTEST_SKIP() << "needs the X server and session bus of tests/run-headless";
        app();
        test::write_monitoring_home(home);
    }

    // The program's tree once `pred` holds in it, serving the popups meanwhile; the last
    // tree read otherwise.
    std::vector<AccessibleNode>
    tree_when(test::AtspiReader& reader, int pid,
              const std::function<bool(const std::vector<AccessibleNode>&)>& pred) {
        std::vector<AccessibleNode> tree;
        test::pump_until(
            [&] {
                tree = reader.tree_of(pid);
                return pred(tree);
            },
            30s);
        return tree;
    }

    test::TempHome home;
    test::FakeService fake;
    test::PrivateBus bus;
    std::filesystem::path dev_log = home.path() / "dev.log";
};

TEST_P(LanguageE2E, BothWindowsAndThePopupsSpeakTheDesktopsLanguage) {
    const LanguageCase& c = GetParam();
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    test::AtspiReader reader;
    ASSERT_TRUE(reader.error().isEmpty()) << reader.error().toStdString();
    auto env = c.env;
    env["HOME"] = home.path().string();
    env["QT_QPA_PLATFORM"] = "xcb";
    test::Process dev(test::build_binary("kanvio-dev"),
                      {"--connect-to", fake->connect_to(), "--ca-file", fake->ca_file(), "--open-log",
                       (home.path() / "open.log").string(), "--sound-log",
                       (home.path() / "sound.log").string(), "--notify-bus", bus.address()},
                      env, dev_log.string());

    // After the first pass: both updates are cards and the status line tells when.
    const QString unread = QString::fromUtf8(c.unread_tab);
    auto tree = tree_when(reader, dev.pid(), [&](const auto& t) {
        return named(t, unread) && any_starts(t, QString::fromUtf8(c.last_check));
    });
    ASSERT_TRUE(named(tree, unread)) << dump(tree) << text_of(dev_log);
    EXPECT_TRUE(any_starts(tree, QString::fromUtf8(c.last_check))) << dump(tree);
    ASSERT_TRUE(named(tree, QString::fromUtf8("件名 1"))) << dump(tree);
    if (c.english) {
        EXPECT_EQ(japanese_in(tree), "") << dump(tree);
    }

    // The popups of the pass: their title, body and action.
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() >= 2; }, 10s)) << text_of(dev_log);
    for (const auto& call : server.calls) {
        EXPECT_EQ(call.summary, QString::fromUtf8(c.popup_summary));
        EXPECT_TRUE(call.actions.contains(QString::fromUtf8(c.popup_action)))
            << call.actions.join('|').toStdString();
        if (!c.english) continue;
        for (const QString& text : QStringList{call.summary, call.body} + call.actions)
            EXPECT_EQ(japanese_left(text), QString()) << text.toStdString();
    }

    // The settings window, opened as a screen reader opens it.
    const auto* settings_button = named(tree, QString::fromUtf8(c.settings_button));
    ASSERT_TRUE(settings_button) << dump(tree);
    const QStringList actions = reader.actions(*settings_button);
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_TRUE(reader.do_action(*settings_button, actions.first()));
    const QString auth = QString::fromUtf8(c.auth_button);
    tree = tree_when(reader, dev.pid(), [&](const auto& t) { return named(t, auth) != nullptr; });
    ASSERT_TRUE(named(tree, auth)) << dump(tree);
    // Its monitored project, by the name the store holds.
    EXPECT_TRUE(any_starts(tree, QString::fromUtf8("[acme]  プロジェクト  (PROJ)"))) << dump(tree);
    if (c.english) {
        EXPECT_EQ(japanese_in(tree), "") << dump(tree);
    }
    dev.kill_hard();
}

INSTANTIATE_TEST_SUITE_P(Desktops, LanguageE2E, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LanguageCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
