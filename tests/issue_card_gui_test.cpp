// One issue card, driven offscreen: texts by view, memo rules, gestures, hover, accessibility.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "support/qt_app.hpp"
#include "support/zone_guard.hpp"
#include "ui/issue_card.hpp"
#include "ui/theme.hpp"

using namespace kanvio;
using ui::IssueCard;
namespace theme = kanvio::ui::theme;

namespace {

db::IssueRecord record() {
    db::IssueRecord r;
    r.id = 42;
    r.issueKey = "PROJ-42";
    r.projectKey = "PROJ";
    r.space = "space1";
    r.summary = "ログイン画面でエラーが出る";
    r.issueType = "バグ";
    r.status = "処理中";
    r.updater = "Hanako";
    r.assignee = "Taro";
    r.updated = "2024-05-01T03:04:05Z";
    return r;
}

// A shown, active window holding one card and an entry to move the focus to.
class CardTest : public ::testing::Test {
protected:
    IssueCard* make(db::IssueRecord r, IssueCard::Options o = {}) {
        delete card;
        card = new IssueCard(&host, std::move(r), std::move(o));
        layout->insertWidget(0, card);
        host.show();
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        QApplication::processEvents();
        return card;
    }

    QApplication app{test::app_argc(), test::app_argv()};
    QWidget host;
    QVBoxLayout* layout = new QVBoxLayout(&host);
    QLineEdit* elsewhere = new QLineEdit(&host);
    IssueCard* card = nullptr;

    void SetUp() override {
        host.resize(520, 400);
        layout->addWidget(elsewhere);
    }
    // Pointer moves queued by this application must not reach the next one.
    void TearDown() override { QApplication::processEvents(); }
};

TEST_F(CardTest, MetaLineShowsTheDateInLocalTime) {
    // Nine hours east of UTC: the service's UTC time would show nine hours off.
    test::ZoneGuard zone("JST-9");
    const std::pair<std::string, QString> cases[] = {
        {"2024-05-01T03:04:05Z", "[space1]  PROJ  2024/05/01 12:04"},
        {"2024-05-01T23:30:00+09:00", "[space1]  PROJ  2024/05/01 23:30"},
        {"", "[space1]  PROJ"},
        {"not a date", "[space1]  PROJ  not a date"},
    };
    for (const auto& [updated, meta] : cases) {
        auto r = record();
        r.updated = updated;
        EXPECT_EQ(make(r)->meta_text(), meta) << updated;
    }
}

TEST_F(CardTest, TagsAndPeopleByView) {
    struct Case {
        bool pinned_view;
        std::string type, status, updater, assignee;
        QString type_text, status_text, updater_text, assignee_text;
    };
    const Case cases[] = {
        {false, "バグ", "処理中", "Hanako", "Taro", "バグ", "処理中", "更新: Hanako", "担当: Taro"},
        {true, "バグ", "処理中", "Hanako", "Taro", "バグ", "処理中", "", "担当: Taro"},
        // No updater or assignee: the card names the absence.
        {false, "", "処理中", "", "", "", "処理中", "更新: 不明", "担当: 未設定"},
        {true, "バグ", "", "", "", "バグ", "", "", "担当: 未設定"},
        // Users whose names read like the placeholders keep them.
        {false, "バグ", "", "不明", "未設定", "バグ", "", "更新: 不明", "担当: 未設定"},
    };
    for (const Case& c : cases) {
        auto r = record();
        r.issueType = c.type;
        r.status = c.status;
        r.updater = c.updater;
        r.assignee = c.assignee;
        IssueCard::Options o;
        o.is_pinned_view = c.pinned_view;
        make(r, o);
        EXPECT_EQ(card->type_text(), c.type_text);
        EXPECT_EQ(card->status_text(), c.status_text);
        EXPECT_EQ(card->updater_text(), c.updater_text);
        EXPECT_EQ(card->assignee_text(), c.assignee_text);
    }
}

TEST_F(CardTest, WithoutATypeTheStatusTagStandsAtTheLeft) {
    auto r = record();
    r.issueType = "";
    make(r);
    QImage img(card->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    card->render(&img);
    int type_px = 0, status_left = img.width();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == theme::TAG_TYPE.rgb()) ++type_px;
            if (p == theme::TAG_STATUS.rgb()) status_left = std::min(status_left, x);
        }
    EXPECT_EQ(type_px, 0);
    EXPECT_LE(status_left, 5 + 12 + 1) << "the status tag starts where the type tag would";
}

TEST_F(CardTest, MemoRules) {
    struct Case {
        bool pinned_view, memo_editable;
        std::optional<std::string> memo;
        IssueCard::MemoKind kind;
    };
    using K = IssueCard::MemoKind;
    const Case cases[] = {
        {true, false, std::nullopt, K::Editable}, {true, false, "メモ", K::Editable},
        {false, true, std::nullopt, K::Editable}, {false, true, "メモ", K::Editable},
        {false, false, "メモ", K::ReadOnly},      {false, false, "", K::None},
        {false, false, std::nullopt, K::None},
    };
    for (const Case& c : cases) {
        auto r = record();
        r.memo = c.memo;
        IssueCard::Options o;
        o.is_pinned_view = c.pinned_view;
        o.memo_editable = c.memo_editable;
        make(r, o);
        EXPECT_EQ(card->memo_kind(), c.kind) << c.pinned_view << c.memo_editable << c.memo.value_or("(none)");
        // An editable memo is drawn until the user reaches it; only then is there a box.
        EXPECT_EQ(card->memo_box(), nullptr);
        if (c.kind != K::None) {
            EXPECT_EQ(card->memo_text().toStdString(), c.memo.value_or(""));
        }
        EXPECT_EQ(card->open_memo_box() != nullptr, c.kind == K::Editable);
        if (c.kind == K::Editable) {
            EXPECT_EQ(card->memo_box(), card->open_memo_box()) << "opened once";
            EXPECT_EQ(card->memo_text().toStdString(), c.memo.value_or(""));
            EXPECT_EQ(card->memo_box()->geometry(), card->memo_rect().adjusted(3, 3, -3, -3));
        }
    }
}

TEST_F(CardTest, PinTitleAndMemoGesturesReachTheCallbacks) {
    std::vector<std::string> log;
    IssueCard::Options o;
    o.is_pinned_view = true;
    o.is_pinned = true;
    o.on_pin_toggle = [&](const db::IssueRecord& r) { log.push_back("pin " + r.issueKey); };
    o.on_open = [&](const db::IssueRecord& r) { log.push_back("open " + r.issueKey); };
    o.on_memo_save = [&](std::int64_t id, const std::string& memo, const db::IssueRecord& r) {
        log.push_back("memo " + std::to_string(id) + " [" + memo + "] " + r.issueKey);
    };
    auto r = record();
    r.memo = "前から";
    make(r, o);
    EXPECT_EQ(card->pin_btn()->text(), QString::fromUtf8("📌 解除"));
    EXPECT_EQ(card->strip_color(), theme::ACCENT_PIN);

    QTest::mouseClick(card->pin_btn(), Qt::LeftButton);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->title_rect().center());
    QTest::mouseClick(card, Qt::LeftButton, {},
                      QPoint(card->width() / 2, card->height() - 3)); // not the title
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);

    // A click into the memo opens its box; leaving it sends its text, changed or not,
    // nothing trimmed.
    ASSERT_EQ(card->memo_box(), nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->memo_rect().center());
    ASSERT_TRUE(card->memo_box());
    EXPECT_TRUE(card->memo_box()->hasFocus());
    elsewhere->setFocus();
    card->memo_box()->setFocus();
    card->memo_box()->moveCursor(QTextCursor::End);
    QTest::keyClicks(card->memo_box(), "  ");
    QTest::keyClick(card->memo_box(), Qt::Key_Return);
    QTest::keyClicks(card->memo_box(), "x ");
    elsewhere->setFocus();

    const std::vector<std::string> expected{"pin PROJ-42", "open PROJ-42", "open PROJ-42",
                                            "memo 42 [前から] PROJ-42", "memo 42 [前から  \nx ] PROJ-42"};
    EXPECT_EQ(log, expected);
}

TEST_F(CardTest, ACardWithoutCallbacksIgnoresGestures) {
    IssueCard::Options o;
    o.is_pinned_view = true;
    make(record(), o);
    EXPECT_EQ(card->pin_btn()->text(), QString::fromUtf8("📌"));
    EXPECT_EQ(card->strip_color(), theme::ACCENT);
    QTest::mouseClick(card->pin_btn(), Qt::LeftButton);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->title_rect().center());
    card->open_memo_box()->setFocus();
    elsewhere->setFocus();
    SUCCEED() << "nothing to call, nothing crashed";
}

TEST_F(CardTest, AClickOpensTheMemoWithTheCursorWhereItLanded) {
    IssueCard::Options o;
    o.memo_editable = true;
    auto r = record();
    r.memo = "前から";
    make(r, o);
    // Before: the memo is drawn on the card, readable, with no box.
    QImage before = card->grab().toImage();
    int ink = 0;
    const QRect memo = card->memo_rect().adjusted(7, 5, -7, -5);
    for (int y = memo.top(); y <= memo.bottom(); ++y)
        for (int x = memo.left(); x <= memo.right(); ++x)
            if (qGray(before.pixel(x, y)) < 128) ++ink;
    EXPECT_GT(ink, 20) << "the memo's text is drawn";
    EXPECT_EQ(card->memo_box(), nullptr);

    // A click right of the text: the box takes the focus with the cursor at the line's end.
    QTest::mouseMove(card, card->memo_rect().center());
    EXPECT_EQ(card->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseClick(card, Qt::LeftButton, {},
                      QPoint(card->memo_rect().right() - 20, card->memo_rect().top() + 12));
    ASSERT_TRUE(card->memo_box());
    EXPECT_TRUE(card->memo_box()->hasFocus());
    EXPECT_EQ(card->memo_box()->textCursor().position(), 3);
    QTest::keyClicks(card->memo_box(), "!");
    EXPECT_EQ(card->memo_text(), QString::fromUtf8("前から!"));
}

TEST_F(CardTest, HoverFaceSurvivesMovingOntoChildrenAndTitleHoverColours) {
    make(record());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->hovered());

    // The pointer moves onto the pin button: a leave may arrive, the face stays.
    QCursor::setPos(card->pin_btn()->mapToGlobal(card->pin_btn()->rect().center()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_TRUE(card->hovered());

    // Over the title: accent text, hover face; off the card: both restored.
    QTest::mouseMove(card, card->title_rect().center());
    QApplication::processEvents();
    EXPECT_TRUE(card->title_hovered());
    EXPECT_EQ(card->title_color(), theme::ACCENT);
    QCursor::setPos(card->mapToGlobal(QPoint(card->width() + 40, card->height() + 40)));
    QApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->hovered());
    EXPECT_EQ(card->title_color(), theme::TEXT_PRI);
    EXPECT_EQ(card->face(), theme::CARD);
}

TEST_F(CardTest, LongTitlesWrapAndTheCardGrows) {
    auto r = record();
    const int short_h = make(r)->heightForWidth(480);
    r.summary = std::string(6, ' ') + "とても長い件名がここに続きます。" +
                "とても長い件名がここに続きます。" + "とても長い件名がここに続きます。" +
                "とても長い件名がここに続きます。";
    const int long_h = make(r)->heightForWidth(480);
    EXPECT_GT(long_h, short_h + 20);
    // Never wider than its list: at the least width the title wraps sooner.
    EXPECT_GT(card->heightForWidth(300), long_h);
}

TEST_F(CardTest, AssistiveTechnologyReadsTheCardAndCanOpenIt) {
    int opened = 0;
    IssueCard::Options o;
    o.on_open = [&](const db::IssueRecord&) { ++opened; };
    auto r = record();
    r.memo = "確認待ち";
    test::ZoneGuard zone("UTC0");
    make(r, o);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("ログイン画面でエラーが出る"));
    const QString d = a->text(QAccessible::Description);
    for (const char* part : {"[space1]  PROJ  2024/05/01 03:04", "バグ", "処理中", "更新: Hanako",
                             "担当: Taro", "メモ: 確認待ち"})
        EXPECT_TRUE(d.contains(QString::fromUtf8(part))) << part << " in " << d.toStdString();
    ASSERT_TRUE(a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, 1);
    QAccessibleInterface* pin = QAccessible::queryAccessibleInterface(card->pin_btn());
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->text(QAccessible::Name), QString::fromUtf8("ピン留め"));
    EXPECT_GE(a->childCount(), 1);
}

} // namespace
