// The main window: tabs and their counts, the lists and the memo rules, the polling switch,
// check-now, refreshes while a memo is typed, and a real pass against the fake service.
#include <cstdio>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "core/base/error.hpp"
#include "support/fake_service.hpp"
#include "support/service_config.hpp"
#include "support/window_fixture.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/toggle_switch.hpp"

using namespace kanvio;
using namespace std::chrono_literals;
using test::WindowTest;
using MemoKind = ui::IssueCard::MemoKind;

namespace {

using test::monitor_project;
using test::monitoring_config;

using test::click_memo;

class MainWindow : public WindowTest {
protected:
    // Issues 1 and 2 unread, the unread memo mode on, the window shown and active.
    void open_in_memo_mode() {
        file_unread(1, "2024-05-01T00:00:00Z");
        file_unread(2, "2024-05-02T00:00:00Z");
        Config c = paused_config();
        c["unreadMemoMode"] = true;
        open_window(c);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(MainWindow, AFirstPassFillsTheListAndReportsTheLastAndNextCheck) {
    test::FakeService fake;
    monitor_project();
    open_window(monitoring_config(false));
    auto* status = window->findChild<QLabel*>("status_label");
    auto* next = window->findChild<QLabel*>("next_check_label");
    ASSERT_TRUE(status && next);
    EXPECT_EQ(status->text(), "") << "both labels are empty until a pass reports";

    ASSERT_TRUE(test::pump_until([&] { return !status->text().isEmpty(); }, 20s));
    const QRegularExpression hms("^(\\d\\d):(\\d\\d):(\\d\\d)$");
    const auto last = hms.match(status->text().mid(QString::fromUtf8("最終確認: ").size()));
    const auto nxt = hms.match(next->text().mid(QString::fromUtf8("次回確認: ").size()));
    ASSERT_TRUE(status->text().startsWith(QString::fromUtf8("最終確認: ")) && last.hasMatch());
    ASSERT_TRUE(next->text().startsWith(QString::fromUtf8("次回確認: ")) && nxt.hasMatch());
    const int last_s =
        last.captured(1).toInt() * 3600 + last.captured(2).toInt() * 60 + last.captured(3).toInt();
    const int next_s =
        nxt.captured(1).toInt() * 3600 + nxt.captured(2).toInt() * 60 + nxt.captured(3).toInt();
    EXPECT_EQ((next_s - last_s + 86400) % 86400, 5 * 60);

    // The pass's report rebuilt the list from the store.
    const auto unread = db::get_unread_issues();
    ASSERT_FALSE(unread.empty());
    EXPECT_EQ(cards().size(), unread.size());
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (%1)").arg(unread.size()));
}

TEST_F(MainWindow, APausedStartRunsNoPass) {
    test::FakeService fake;
    monitor_project();
    open_window(monitoring_config(true));
    EXPECT_FALSE(controller->poller().running());
    EXPECT_FALSE(find<ui::widgets::ToggleSwitch>("toggle_switch")->isChecked());
    test::pump_until([] { return false; }, 1500ms);
    // The update check asks the version host; the service itself is not asked.
    for (const auto& r : fake->requests())
        EXPECT_EQ(r.host, VERSION_HOST) << r.path;
    EXPECT_EQ(window->findChild<QLabel*>("status_label")->text(), "");
}

TEST_F(MainWindow, TabLabelsCountsAndEmptyTexts) {
    open_window();
    QSignalSpy counts(window.get(), &ui::BacklogApp::unreadCountChanged);
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読"));
    EXPECT_EQ(tab_text("tab_pinned"), QString::fromUtf8("📌 ピン留め"));
    EXPECT_EQ(empty_text(), QString::fromUtf8("未読の更新はありません"));
    QTest::mouseClick(find("tab_pinned"), Qt::LeftButton);
    EXPECT_EQ(window->current_tab(), ui::BacklogApp::Tab::Pinned);
    EXPECT_EQ(empty_text(), QString::fromUtf8("ピン留めされた課題はありません"));

    for (int id = 1; id <= 3; ++id)
        file_unread(id, "2024-05-0" + std::to_string(id) + "T00:00:00Z");
    db::add_pinned_issue(pin_record(10, "2024-04-01T00:00:00Z"));
    db::add_pinned_issue(pin_record(11, "2024-04-02T00:00:00Z"));
    window->_refresh_all();
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (3)"));
    EXPECT_EQ(tab_text("tab_pinned"), QString::fromUtf8("📌 (2)"));
    EXPECT_EQ(cards().size(), 2u);
    EXPECT_TRUE(find("tab_pinned")->isChecked()) << "the current tab stays chosen under its new label";
    for (auto* c : cards())
        EXPECT_TRUE(c->is_pinned_view());

    QTest::mouseClick(find("tab_unread"), Qt::LeftButton);
    ASSERT_EQ(cards().size(), 3u);
    EXPECT_EQ(cards()[0]->issue().id, 3) << "newest first by default";
    EXPECT_EQ(empty_text(), "");
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.last().at(0).toInt(), 3);
}

TEST_F(MainWindow, ALongListShowsItsFirstScreenBeforeTheFirstPaintAndTheRestAfterIt) {
    for (int id = 1; id <= 20; ++id) {
        char updated[32];
        std::snprintf(updated, sizeof updated, "2024-05-%02dT00:00:00Z", id);
        file_unread(id, updated);
    }
    save_config(paused_config());
    controller = std::make_unique<ui::AppController>(paused_config());
    window = std::make_unique<ui::BacklogApp>(*controller, nullptr, 6);
    ASSERT_EQ(cards().size(), 6u);
    EXPECT_EQ(cards()[0]->issue().id, 20) << "the top of the list, newest first";
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (20)")) << "the count is the whole list's";
    window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cards().size() == 20u; }, 10000));
    EXPECT_EQ(cards()[19]->issue().id, 1);
}

TEST_F(MainWindow, OldestFirstWhenConfigured) {
    for (int id = 1; id <= 3; ++id)
        file_unread(id, "2024-05-0" + std::to_string(id) + "T00:00:00Z");
    open_window();
    Config c = paused_config();
    c["issueSortOrder"] = "updated_asc";
    window->_on_config_changed(c);
    ASSERT_EQ(cards().size(), 3u);
    EXPECT_EQ(cards()[0]->issue().id, 1) << "a changed sort order re-renders at once";
}

TEST_F(MainWindow, UnreadCardsTakeMemosFromPinsAndMemoRows) {
    file_unread(1, "2024-05-01T00:00:00Z");
    file_unread(2, "2024-05-02T00:00:00Z");
    file_unread(3, "2024-05-03T00:00:00Z");
    file_unread(4, "2024-05-04T00:00:00Z");
    db::update_pinned_issue_memo(1, "メモ行のメモ", pin_record(1, "2024-05-01T00:00:00Z")); // memo row
    db::add_pinned_issue(pin_record(2, "2024-05-02T00:00:00Z"));
    db::update_pinned_issue_memo(2, "ピンのメモ");
    db::update_pinned_issue_memo(4, "", pin_record(4, "2024-05-04T00:00:00Z")); // empty memo row

    struct Expect {
        std::int64_t id;
        bool pinned;
        MemoKind off, on;
        QString memo;
    };
    const Expect expected[] = {
        {1, false, MemoKind::ReadOnly, MemoKind::Editable, QString::fromUtf8("メモ行のメモ")},
        {2, true, MemoKind::ReadOnly, MemoKind::Editable, QString::fromUtf8("ピンのメモ")},
        {3, false, MemoKind::None, MemoKind::Editable, ""},
        {4, false, MemoKind::None, MemoKind::Editable, ""},
    };
    for (const bool mode : {false, true}) {
        Config c = paused_config();
        c["unreadMemoMode"] = mode;
        if (!window)
            open_window(c);
        else
            window->_on_config_changed(c);
        for (const Expect& e : expected) {
            auto* card = card_of(e.id);
            ASSERT_TRUE(card) << e.id;
            EXPECT_EQ(card->is_pinned(), e.pinned) << e.id;
            EXPECT_EQ(card->memo_kind(), mode ? e.on : e.off) << e.id << " mode " << mode;
            EXPECT_EQ(card->memo_text(), e.memo) << e.id;
        }
    }
}

TEST_F(MainWindow, PollingSwitchSavesAndStartsOrStopsTheLoop) {
    open_window();
    auto* sw = find<ui::widgets::ToggleSwitch>("toggle_switch");
    auto* status = window->findChild<QLabel*>("status_label");
    auto* next = window->findChild<QLabel*>("next_check_label");
    ASSERT_FALSE(controller->poller().running());

    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_FALSE(load_config()["isPollingPaused"].get<bool>());
    EXPECT_TRUE(controller->poller().running());
    EXPECT_EQ(status->text(), QString::fromUtf8("確認中..."));

    next->setText("次回確認: 12:00:00");
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_FALSE(sw->isChecked());
    EXPECT_TRUE(load_config()["isPollingPaused"].get<bool>());
    EXPECT_FALSE(controller->poller().running());
    EXPECT_EQ(next->text(), "");
    EXPECT_EQ(status->text(), QString::fromUtf8("確認中...")) << "pausing keeps the status text";
}

TEST_F(MainWindow, CheckNowWhilePausedOnlyShowsChecking) {
    open_window();
    auto* next = window->findChild<QLabel*>("next_check_label");
    next->setText("次回確認: 12:00:00");
    QTest::mouseClick(find("check_now_button"), Qt::LeftButton);
    EXPECT_EQ(window->findChild<QLabel*>("status_label")->text(), QString::fromUtf8("確認中..."));
    EXPECT_EQ(next->text(), "");
    EXPECT_FALSE(controller->poller().running());
    EXPECT_TRUE(load_config()["isPollingPaused"].get<bool>());
}

TEST_F(MainWindow, ARefreshWhileAMemoIsTypedKeepsTheTextAndTheFocus) {
    open_in_memo_mode();
    EXPECT_EQ(card_of(1)->memo_box(), nullptr) << "a box only once the memo is reached";
    click_memo(card_of(1));
    auto* box = card_of(1)->memo_box();
    ASSERT_TRUE(box && box->hasFocus());
    test::type_text(box, QString::fromUtf8("途中の入力"));

    // A pass reports while the user types; another issue arrives meanwhile.
    file_unread(3, "2024-05-03T00:00:00Z");
    emit controller->pollDone("10:00:00", "10:05:00");
    ASSERT_EQ(cards().size(), 3u);
    auto* card = card_of(1);
    ASSERT_TRUE(card && card->memo_box());
    EXPECT_NE(card->memo_box(), box);
    EXPECT_EQ(card->memo_text(), QString::fromUtf8("途中の入力"));
    EXPECT_TRUE(card->memo_box()->hasFocus());
    EXPECT_EQ(card->memo_box()->textCursor().position(), 5);
    EXPECT_EQ(db::get_pinned_issue(1)->memo.value_or(""), "途中の入力");
    // Typing goes on in the new box.
    test::type_text(card->memo_box(), "!");
    window->findChild<QLineEdit*>("pin_entry")->setFocus();
    EXPECT_EQ(db::get_pinned_issue(1)->memo.value_or(""), "途中の入力!");
}

// A memo that cannot be saved while a refresh runs raises an error box; a real box runs an
// event loop of its own, in which a pass's report arrives and rebuilds the list. The box
// must wait until the refresh has ended, or the report's refresh deletes the cards the
// first one is still using.
TEST_F(MainWindow, ABoxRaisedDuringARefreshIsShownAfterIt) {
    open_in_memo_mode();
    click_memo(card_of(1));
    ASSERT_TRUE(QApplication::focusWidget() && QApplication::focusWidget() != card_of(1));
    test::type_text(QApplication::focusWidget(), QString::fromUtf8("書きかけ"));

    int failures_left = 1; // the disk is full once, then writable again
    db::set_lookup_hook([&](std::string_view op) {
        if (op == "update_pinned_issue_memo" && failures_left-- > 0)
            throw Error(ErrorCategory::Store, "disk full");
    });
    dialogs.modal_for = 50ms;
    QMetaObject::invokeMethod(
        controller.get(), [this] { emit controller->pollDone("10:00:00", "10:05:00"); },
        Qt::QueuedConnection);

    window->_refresh_all();
    EXPECT_TRUE(dialogs.calls.empty()) << "no box while the refresh runs";
    ASSERT_TRUE(test::pump_until([&] { return !dialogs.calls.empty(); }, 5s));
    test::pump_until([] { return false; }, 200ms);
    db::set_lookup_hook({});

    ASSERT_EQ(dialogs.of("error").size(), 1u);
    EXPECT_EQ(dialogs.of("error")[0].text,
              QString::fromUtf8(
                  "データファイルを更新できませんでした。\n\nデータファイルを読み書きできませんでした"));
    // After the refresh: the box, and the pass's report, whose refresh saved the memo that
    // the full disk had refused (the text stayed in the box meanwhile); the list is whole.
    EXPECT_EQ(window->findChild<QLabel*>("status_label")->text(), QString::fromUtf8("最終確認: 10:00:00"));
    EXPECT_EQ(db::get_pinned_issue(1).value_or(db::IssueRecord{}).memo.value_or(""), "書きかけ");
    ASSERT_EQ(cards().size(), 2u);
    EXPECT_EQ(card_of(1)->memo_text(), QString::fromUtf8("書きかけ"));
}

// Refreshes asked for while one runs do not run inside it; they run once, after it.
TEST_F(MainWindow, ARefreshAskedForDuringOneRunsOnceAfterIt) {
    open_in_memo_mode();
    click_memo(card_of(1));
    ASSERT_TRUE(card_of(1)->memo_box() && card_of(1)->memo_box()->hasFocus());
    QSignalSpy refreshes(window.get(), &ui::BacklogApp::unreadCountChanged);

    // The memo is saved in the middle of the refresh, and meanwhile two more refreshes are
    // asked for. (The hook runs inside the save's write transaction: it must not write.)
    std::vector<int> seen_inside;
    db::set_lookup_hook([&](std::string_view op) {
        if (op != "update_pinned_issue_memo") return;
        db::set_lookup_hook({});
        window->_refresh_all();
        window->_refresh_all();
        seen_inside.push_back(static_cast<int>(refreshes.count()));
    });
    window->_refresh_all();
    db::set_lookup_hook({});

    EXPECT_EQ(seen_inside, std::vector<int>{0}) << "nothing ran inside the refresh";
    EXPECT_EQ(refreshes.count(), 2) << "the refresh, then one more for both asks";
    EXPECT_EQ(cards().size(), 2u);
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (2)"));
}

// How wide the drawn text of `area` in `image` is: the span of its dark pixels.
int ink_width(const QImage& image, const QRect& area) {
    int left = area.right() + 1, right = area.left() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right >= left ? right - left + 1 : 0;
}

// Names and texts from the service are shown as the characters they are: a name with
// markup is neither bold text nor an image, on a card and in the settings window.
TEST_F(MainWindow, MarkupFromTheServiceShowsAsCharacters) {
    const std::string markup = "<b>x</b><img src=\"https://example.invalid/a.png\">";
    Json project{
        {"projectKey", "PROJ"}, {"id", 1}, {"name", markup}, {"space", "space1"}, {"notifyTarget", "all"}};
    db::save_project(project);
    Json issue = test::service_issue(1, "2024-05-01T00:00:00Z");
    issue["summary"] = markup;
    issue["status"]["name"] = markup;
    issue["assignee"]["name"] = markup;
    db::save_issue_to_db("space1", "PROJ", issue);
    open_window();
    QApplication::processEvents();

    const QString text = QString::fromStdString(markup);
    auto* card = card_of(1);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title_text(), text);
    EXPECT_EQ(card->status_text(), text);
    EXPECT_EQ(card->assignee_text(), QString::fromUtf8("担当: ") + text);
    // Drawn as characters: the title's ink spans the whole text, far more than a bold "x".
    const QImage shot = card->grab().toImage();
    const QRect title = card->title_rect();
    const QFontMetrics title_fm(ui::theme::F(14));
    EXPECT_GT(ink_width(shot, title), title_fm.horizontalAdvance(text.left(20)))
        << "title ink " << ink_width(shot, title);

    QTest::mouseClick(find("settings_button"), Qt::LeftButton);
    auto* settings = window->findChild<QDialog*>("SettingsWindow");
    ASSERT_TRUE(settings);
    auto* name = settings->findChild<QLabel*>("project_name_text");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QString::fromUtf8("[space1]  %1  (PROJ)").arg(text));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // A label that took it for markup would be as wide as a bold "x" and an image.
    EXPECT_GE(name->sizeHint().width(), name->fontMetrics().horizontalAdvance(name->text()));
    // Every label of both windows shows plain text.
    for (QWidget* w : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(settings)})
        for (auto* l : w->findChildren<QLabel*>())
            EXPECT_EQ(l->textFormat(), Qt::PlainText)
                << l->objectName().toStdString() << " " << l->text().toStdString();
    settings->close();
}

TEST_F(MainWindow, LayoutAsDrawn) {
    open_window();
    auto* header = window->findChild<QWidget*>("header");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->height(), 52);
    EXPECT_EQ(find("settings_button")->size(), QSize(36, 34));
    EXPECT_EQ(find("check_now_button")->size(), QSize(104, 34));
    EXPECT_LT(find("check_now_button")->x(), find("settings_button")->x());
    EXPECT_EQ(find("add_button")->size(), QSize(64, 36));
    EXPECT_EQ(find("csv_button")->size(), QSize(64, 36));
    EXPECT_LT(find("add_button")->x(), find("csv_button")->x());
    EXPECT_EQ(window->findChild<QLabel*>("version_label")->text(), QString("v%1").arg(APP_VERSION));
    auto* banner = window->findChild<QLabel*>("update_banner");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    window->show_update_banner("new");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(420, 500));
    EXPECT_EQ(window->windowTitle(), "Kanvio");
}

TEST_F(MainWindow, TabGoesFromTheTabsThroughTheCardsToTheEntry) {
    file_unread(1, "2024-05-01T00:00:00Z");
    file_unread(2, "2024-05-02T00:00:00Z");
    open_window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->_refresh_all(); // a refresh after the build: the new cards still come after the tabs
    std::vector<QString> order;
    find("toggle_switch")->setFocus();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        order.push_back(w->objectName() + (qobject_cast<ui::IssueCard*>(w)
                                               ? QString::number(static_cast<ui::IssueCard*>(w)->issue().id)
                                               : QString()));
    }
    // The status line is a control of its own (it opens the settings or starts a check).
    const std::vector<QString> expected{"status_label", "tab_unread",  "tab_pinned", "issue_card2",
                                        "pin_btn",      "issue_card1", "pin_btn",    "pin_entry",
                                        "add_button",   "csv_button"};
    QStringList got;
    for (const auto& o : order)
        got << o;
    EXPECT_EQ(order, expected) << got.join(" ").toStdString();
}

// Memo boxes open as the keyboard reaches them, forwards and backwards: no card has one
// until then, and the order is the same as if every card had always had its box.
TEST_F(MainWindow, InMemoModeTabReachesEveryMemoBothWays) {
    open_in_memo_mode();
    const auto name_of = [](QWidget* w) {
        QString id;
        for (QWidget* p = w; p && id.isEmpty(); p = p->parentWidget())
            if (auto* card = qobject_cast<ui::IssueCard*>(p)) id = QString::number(card->issue().id);
        return w->objectName() + id;
    };
    const auto walk = [&](QWidget* from, Qt::Key key, Qt::KeyboardModifiers mods, int steps) {
        from->setFocus();
        QStringList seen;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key, mods);
            seen << name_of(QApplication::focusWidget());
        }
        return seen.join(' ').toStdString();
    };
    for (auto* card : cards())
        EXPECT_EQ(card->memo_box(), nullptr);
    EXPECT_EQ(walk(find("toggle_switch"), Qt::Key_Tab, Qt::NoModifier, 10),
              "status_label tab_unread tab_pinned issue_card2 pin_btn2 memo_box2 issue_card1 pin_btn1 "
              "memo_box1 pin_entry");

    window->_refresh_all(); // fresh cards, no boxes
    EXPECT_EQ(walk(window->findChild<QLineEdit*>("pin_entry"), Qt::Key_Backtab, Qt::ShiftModifier, 7),
              "memo_box1 pin_btn1 issue_card1 memo_box2 pin_btn2 issue_card2 tab_pinned");
}

TEST_F(MainWindow, SettingsOpenOnTheControllersConfigurationAndNeverReadTheFile) {
    open_window();
    // Something changed the file meanwhile: the program's own copy stays what it holds.
    Config on_disk = paused_config();
    on_disk["pollingInterval"] = 25;
    save_config(on_disk);
    QTest::mouseClick(find("settings_button"), Qt::LeftButton);
    auto* settings = window->findChild<QDialog*>("SettingsWindow");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isModal());
    EXPECT_EQ(controller->settings().polling_interval(), 15);
    EXPECT_EQ(settings->findChild<QComboBox*>("interval")->currentText(), "15");
    settings->close();

    // A save with polling on restarts the loop; one with polling paused stops it.
    Config running = paused_config();
    running["isPollingPaused"] = false;
    window->_on_settings_saved(running);
    EXPECT_TRUE(controller->poller().running());
    EXPECT_EQ(window->findChild<QLabel*>("status_label")->text(), QString::fromUtf8("確認中..."));
    window->_on_settings_saved(paused_config());
    EXPECT_FALSE(controller->poller().running());

    // A file that cannot be read no longer matters to the window: it opens on the program's copy.
    test::write_file(home.config_dir() / "config.json", "{ not json");
    dialogs.calls.clear();
    QTest::mouseClick(find("settings_button"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.of("error").empty());
    EXPECT_NE(window->findChild<QDialog*>("SettingsWindow"), nullptr);
}

TEST_F(MainWindow, CardsTakeTheirOwnHeightAndALongListScrolls) {
    for (int id = 1; id <= 3; ++id)
        file_unread(id, "2024-05-0" + std::to_string(id) + "T00:00:00Z");
    open_window();
    QApplication::processEvents();
    EXPECT_EQ(list_area()->verticalScrollBar()->maximum(), 0) << "three cards fit";
    for (auto* c : cards())
        EXPECT_EQ(c->height(), c->heightForWidth(c->width()));

    for (int id = 10; id < 40; ++id)
        file_unread(id, "2024-06-01T00:00:" + std::to_string(id) + "Z");
    window->_refresh_all();
    QApplication::processEvents();
    EXPECT_GT(list_area()->verticalScrollBar()->maximum(), 0);
    int y = -1;
    for (auto* c : cards()) {
        EXPECT_EQ(c->height(), c->heightForWidth(c->width()));
        EXPECT_GT(c->y(), y) << "one below the other";
        y = c->y() + c->height();
    }
}

} // namespace
