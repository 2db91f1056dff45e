// kanvio-dev, black-box, in the desktop's language: both windows read over the
// accessibility bus (AT-SPI) and the popups from a recording notification server. An
// English desktop gets no Japanese but the service's own data; a Japanese one, and one
// with no language set, get the Japanese texts.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/atspi.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"
#include "support/service_config.hpp"

using namespace kanvio;
using namespace std::chrono_literals;
using test::AccessibleNode;
using test::dump;
using test::named;
using test::named_starting;

namespace {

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
     "Last checked: ",
     "Update in PROJ",
     "Open in Backlog",
     "Authenticate Spaces and Load Projects"},
    // LANGUAGE comes first: a Japanese LANG under an English LANGUAGE is English.
    {"EnglishLanguageOverJapaneseLang",
     {{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en_US"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
     true,
     "Unread (2)",
     "Settings",
     "Last checked: ",
     "Update in PROJ",
     "Open in Backlog",
     "Authenticate Spaces and Load Projects"},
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

class LanguageE2E : public ::testing::TestWithParam<LanguageCase>, public test::DevDesktop {
protected:
    void SetUp() override {
        if (!headless_session()) GTEST_SKIP() << "needs the X server and session bus of tests/run-headless";
        test::app();
        test::write_monitoring_home(home);
    }

    test::FakeService fake;
};

TEST_P(LanguageE2E, BothWindowsAndThePopupsSpeakTheDesktopsLanguage) {
    const LanguageCase& c = GetParam();
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    test::AtspiReader reader;
    ASSERT_TRUE(reader.error().isEmpty()) << reader.error().toStdString();
    const auto dev = start_dev(fake, {.platform = "xcb", .env = c.env});

    // After the first pass: both updates are cards and the status line tells when.
    const QString unread = QString::fromUtf8(c.unread_tab);
    auto tree = reader.tree_when(dev->pid(), [&](const auto& t) {
        return named(t, unread) && named_starting(t, QString::fromUtf8(c.last_check));
    });
    ASSERT_TRUE(named(tree, unread)) << dump(tree) << dev_output();
    EXPECT_TRUE(named_starting(tree, QString::fromUtf8(c.last_check))) << dump(tree);
    ASSERT_TRUE(named(tree, QString::fromUtf8("件名 1"))) << dump(tree);
    if (c.english) {
        EXPECT_EQ(japanese_in(tree), "") << dump(tree);
    }

    // The popups of the pass: their title, body and action.
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() >= 2; }, 10s)) << dev_output();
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
    tree = reader.tree_when(dev->pid(), [&](const auto& t) { return named(t, auth) != nullptr; });
    ASSERT_TRUE(named(tree, auth)) << dump(tree);
    // Its monitored project, by the name the store holds.
    EXPECT_TRUE(named_starting(tree, QString::fromUtf8("[acme]  プロジェクト  (PROJ)"))) << dump(tree);
    if (c.english) {
        EXPECT_EQ(japanese_in(tree), "") << dump(tree);
    }
    dev->kill_hard();
}

INSTANTIATE_TEST_SUITE_P(Desktops, LanguageE2E, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LanguageCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
