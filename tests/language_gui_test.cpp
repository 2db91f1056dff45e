// The language of the interface: which desktop languages get Japanese, and the English
// translation compiled into the program, read through the same functions the windows use.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTranslator>

#include "support/qt_app.hpp"
#include "ui/health_texts.hpp"
#include "ui/issue_card.hpp"
#include "ui/language.hpp"
#include "ui/settings/notifications.hpp"
#include "ui/texts.hpp"
#include "ui/tray.hpp"

using namespace kanvio;
namespace texts = kanvio::ui::texts;
namespace health_texts = kanvio::ui::health_texts;

namespace {

TEST(Language, JapaneseForJapaneseForCAndForNoneEnglishOtherwise) {
    struct Case {
        QStringList ui_languages;
        bool japanese;
    };
    const Case cases[] = {
        {{}, true},
        {{"C"}, true},
        {{"POSIX"}, true},
        {{"ja-JP", "ja-Jpan-JP", "ja"}, true},
        {{"ja"}, true},
        {{"ja_JP"}, true},
        // The first language decides, not any later one.
        {{"ja", "en-US"}, true},
        {{"en-US", "ja-JP"}, false},
        {{"en-US", "en-Latn-US", "en"}, false},
        {{"de-DE"}, false},
        {{"zh-CN"}, false},
        // A language whose code merely starts with the letters "ja" is another language.
        {{"jam"}, false},
        {{"jv-ID"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::japanese_ui(c.ui_languages), c.japanese) << c.ui_languages.join(',').toStdString();
}

class EnglishTexts : public ::testing::Test {
protected:
    void SetUp() override {
        test::app<QApplication>();
        ASSERT_TRUE(_english.load(":/i18n/kanvio_en.qm")) << "the English translation is not in the program";
        QCoreApplication::installTranslator(&_english);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&_english); }

    QTranslator _english;
};

health::Problem problem(const char* space, FaultKind kind) {
    health::Problem p;
    p.subject.space = space;
    p.state.kind = kind;
    return p;
}

TEST_F(EnglishTexts, TextsBuiltFromPartsReadInEnglish) {
    EXPECT_EQ(QString(texts::TITLE_ERROR), "Error");
    EXPECT_EQ(texts::notification_summary("PROJ"), "Update in PROJ");
    EXPECT_EQ(QString(texts::OPEN_IN_BACKLOG), "Open in Backlog");
    EXPECT_EQ(texts::csv_exported(1), "Exported 1 issue and marked it as read");
    EXPECT_EQ(texts::csv_exported(3), "Exported 3 issues and marked them as read");
    EXPECT_EQ(texts::pin_unasked_service_error(503), "Backlog server error (HTTP 503)");
    EXPECT_EQ(std::string(texts::PIN_UNASKED_NETWORK), "Could not connect (check the network)");
    EXPECT_EQ(texts::os_text(texts::AUTOSTART_SWITCH), "Start at login");
    EXPECT_EQ(texts::update_banner("0.2.0"),
              QString::fromUtf8("  🆕 Version 0.2.0 is available. Click for details  "));
    // The status line: the worst problem with its hint, then how many more.
    EXPECT_EQ(health_texts::status_line(
                  {problem("acme", FaultKind::KeyRefused), problem("globex", FaultKind::Unreachable)}),
              QString::fromUtf8("⚠ acme: API key rejected (check Settings) and 1 more"));
    EXPECT_EQ(health_texts::row_state({}), QString::fromUtf8("✓ Responding"));
}

// A missing updater or assignee is named in English; a user whose name reads like the
// Japanese placeholder keeps the name.
TEST_F(EnglishTexts, AbsentPeopleAreNamedInEnglishAndRealNamesKept) {
    struct Case {
        std::string updater, assignee;
        QString updater_text, assignee_text;
    };
    const Case cases[] = {
        {"", "", "Updated by: Unknown", "Assignee: Unassigned"},
        {"不明", "未設定", QString::fromUtf8("Updated by: 不明"), QString::fromUtf8("Assignee: 未設定")},
    };
    for (const auto& c : cases) {
        db::IssueRecord r;
        r.issueKey = "PROJ-1";
        r.updater = c.updater;
        r.assignee = c.assignee;
        ui::IssueCard card(nullptr, r);
        EXPECT_EQ(card.updater_text(), c.updater_text);
        EXPECT_EQ(card.assignee_text(), c.assignee_text);
    }
}

// The notify targets' labels are translated (the controls carry the target, not its label).
TEST_F(EnglishTexts, NotifyLabelsAreTranslated) {
    EXPECT_EQ(ui::notify_label(NotifyTarget::Assigned), "Assigned to me");
}

TEST_F(EnglishTexts, TheTrayMenuIsInEnglishAndJapaneseWithoutTheTranslation) {
    const auto menu_texts = [] {
        ui::Tray tray{QIcon(":/icon128.ico")};
        QStringList out;
        for (const QAction* a : tray.menu().actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    EXPECT_EQ(menu_texts(), (QStringList{"Open", "Check Now", "Quit"}));
    QCoreApplication::removeTranslator(&_english);
    EXPECT_EQ(menu_texts(), (QStringList{QString::fromUtf8("開く"), QString::fromUtf8("今すぐ確認"),
                                         QString::fromUtf8("終了")}));
}

} // namespace
