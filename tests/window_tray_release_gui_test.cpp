// The main window closed to the tray lets its cards go, and gets them back when it shows
// again: the tab, the scroll position and a memo being typed as they were, and the tray's
// count kept right meanwhile.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "core/base/error.hpp"
#include "support/window_fixture.hpp"
#include "ui/issue_card.hpp"
#include "ui/main_window.hpp"
#include "ui/tray.hpp"
#include "ui/widgets/segmented_button.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

class TrayRelease : public test::WindowTest {
protected:
    // 30 unread issues (1 the oldest, at the end of the list), the unread memo mode on, a
    // tray, the window shown and active.
    void open_with_tray() {
        for (int id = 1; id <= 30; ++id)
            file_unread(id, "2024-05-" + std::to_string(10 + id % 20) + "T00:00:" + std::to_string(10 + id) +
                                "Z");
        Config c = paused_config();
        c["unreadMemoMode"] = true;
        open_window(c);
        controller->setup_tray(std::make_unique<ui::Tray>(QIcon()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QScrollBar* scroll_bar() const { return list_area()->verticalScrollBar(); }
    void scroll_to(int value) {
        ASSERT_TRUE(test::pump_until([&] { return scroll_bar()->maximum() >= value; }, 5s));
        scroll_bar()->setValue(value);
    }
    void close_to_tray() {
        window->close();
        ASSERT_FALSE(window->isVisible());
        ASSERT_EQ(list_area()->widget(), nullptr) << "the cards go with the window";
    }
    void open_from_tray() {
        controller->tray()->menu().actions()[0]->trigger();
        ASSERT_TRUE(
            test::pump_until([&] { return window->isVisible() && list_area()->widget() != nullptr; }, 5s));
        test::pump_until([] { return false; }, 50ms); // the scroll position is set once laid out
    }
};

TEST_F(TrayRelease, TheCardsComeBackWithTheTabAndTheScrollPosition) {
    open_with_tray();
    // Each tab keeps its own list: the one shown when the window closed comes back.
    for (const auto tab : {ui::BacklogApp::Tab::Unread, ui::BacklogApp::Tab::Pinned}) {
        SCOPED_TRACE(tab == ui::BacklogApp::Tab::Unread ? "unread" : "pinned");
        if (tab == ui::BacklogApp::Tab::Pinned) {
            for (int id = 1; id <= 20; ++id)
                db::add_pinned_issue(pin_record(id, "2024-05-01T00:00:00Z"));
            find<QAbstractButton>("tab_pinned")->click();
        }
        ASSERT_EQ(window->current_tab(), tab);
        const std::size_t shown = cards().size();
        scroll_to(400);

        close_to_tray();
        open_from_tray();

        EXPECT_EQ(window->current_tab(), tab);
        EXPECT_TRUE(find<QAbstractButton>(tab == ui::BacklogApp::Tab::Unread ? "tab_unread" : "tab_pinned")
                        ->isChecked());
        EXPECT_EQ(cards().size(), shown);
        EXPECT_EQ(scroll_bar()->value(), 400);
    }
}

TEST_F(TrayRelease, InTheTrayAPassUpdatesTheCountButBuildsNoCards) {
    open_with_tray();
    close_to_tray();
    file_unread(31, "2024-06-01T00:00:00Z");
    emit controller->pollDone("10:00:00", "10:05:00");
    EXPECT_EQ(controller->tray()->unread_count(), 31);
    EXPECT_EQ(list_area()->widget(), nullptr);

    open_from_tray();
    EXPECT_EQ(cards().size(), 31u);
    EXPECT_NE(card_of(31), nullptr);
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (31)"));
}

// The memo being typed when the window closes is saved as leaving its box would; should the
// save fail, the text still comes back in its box, and the next loss of focus saves it.
TEST_F(TrayRelease, AMemoBeingTypedIsNeverLost) {
    for (const bool disk_full : {false, true}) {
        SCOPED_TRACE(disk_full ? "the save fails" : "the save works");
        const std::int64_t id = disk_full ? 2 : 1; // a memo of its own in each case
        open_with_tray();
        scroll_to(scroll_bar()->maximum()); // issues 1 and 2 are at the end
        test::click_memo(card_of(id));
        ASSERT_TRUE(card_of(id)->memo_box() && card_of(id)->memo_box()->hasFocus());
        const QString typed =
            disk_full ? QString::fromUtf8("保存できない入力") : QString::fromUtf8("途中の入力");
        test::type_text(card_of(id)->memo_box(), typed);

        int failures_left = disk_full ? 100 : 0; // full for as long as the window closes
        db::set_lookup_hook([&](std::string_view op) {
            if (op == "update_pinned_issue_memo" && failures_left-- > 0)
                throw Error(ErrorCategory::Store, "disk full");
        });
        close_to_tray();
        db::set_lookup_hook({});
        EXPECT_EQ(db::get_pinned_issue(id).value_or(db::IssueRecord{}).memo.value_or(""),
                  disk_full ? "" : typed.toStdString());
        if (disk_full) {
            // The session ends while the window is in the tray: the text kept is saved.
            window->save_memo_in_progress();
            EXPECT_EQ(db::get_pinned_issue(id).value_or(db::IssueRecord{}).memo.value_or(""),
                      typed.toStdString());
        }

        open_from_tray();
        auto* card = card_of(id);
        ASSERT_TRUE(card && card->memo_box());
        EXPECT_EQ(card->memo_text(), typed);
        EXPECT_EQ(window->focusWidget(), card->memo_box());
        EXPECT_EQ(card->memo_box()->textCursor().position(), typed.size());
        // What the box holds is saved as its losing the focus would (the offscreen
        // platform gives a window shown again no activation to move the focus in).
        window->save_memo_in_progress();
        EXPECT_EQ(db::get_pinned_issue(id).value_or(db::IssueRecord{}).memo.value_or(""),
                  typed.toStdString());
        if (disk_full) {
            ASSERT_TRUE(test::pump_until([&] { return !dialogs.of("error").empty(); }, 5s));
            // The box names the kind of failure in the program's words; the library's own
            // text goes to the log.
            EXPECT_TRUE(dialogs.of("error")[0].text.contains(
                QString::fromUtf8("データファイルを読み書きできませんでした")))
                << dialogs.of("error")[0].text.toStdString();
        }
        window.reset();
        controller.reset();
    }
}

} // namespace
