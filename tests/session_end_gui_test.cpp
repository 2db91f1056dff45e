// The session's end reaching the program from outside: SIGTERM, SIGINT and SIGHUP quit the
// way the tray's "終了" does (the event loop ends with status 0, every thread joined), and the
// memo being typed is in the store afterwards; the session manager's request saves it too.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "support/window_fixture.hpp"
#include "ui/app_main.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

class SessionEnd : public test::WindowTest {
protected:
    // Issue 1 unread, the unread memo mode on, a memo typed into its box and not yet left.
    ui::MemoBox* type_memo(const QString& text) {
        file_unread(1, "2024-05-01T00:00:00Z");
        Config c = paused_config();
        c["unreadMemoMode"] = true;
        open_window(c);
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
        test::click_memo(card_of(1));
        ui::MemoBox* box = card_of(1)->memo_box();
        if (box == nullptr || !box->hasFocus()) return nullptr;
        test::type_text(box, text);
        return box;
    }
    static std::string stored_memo() {
        const auto pinned = db::get_pinned_issue(1);
        return pinned ? pinned->memo.value_or("") : "";
    }
};

class SessionEndSignal : public SessionEnd, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(SessionEndSignal, EndsTheEventLoopWithStatusZeroAndTheMemoBeingTypedIsStored) {
    ASSERT_TRUE(type_memo(QString::fromUtf8("ログアウト直前の入力")));
    ASSERT_EQ(stored_memo(), "") << "nothing is saved while the box keeps the focus";
    const auto watch = ui::watch_session_end(*controller, *window);
    ASSERT_TRUE(watch);

    // The signal arrives while the event loop runs; a loop it never reaches ends with 99.
    QObject scope; // the timers go with the test
    QTimer::singleShot(0, &scope, [] { ::kill(::getpid(), GetParam()); });
    QTimer::singleShot(10s, &scope, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(controller->is_quitting());
    EXPECT_TRUE(controller->is_shut_down()) << "the poller and the workers were stopped and joined";
    window.reset(); // as the start-up code's scope ends
    EXPECT_EQ(stored_memo(), "ログアウト直前の入力");
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

TEST_F(SessionEnd, TheSessionManagersRequestSavesTheMemoAndTypingGoesOn) {
    ui::MemoBox* box = type_memo(QString::fromUtf8("途中"));
    ASSERT_TRUE(box);
    // What commitDataRequest runs (a QSessionManager cannot be made outside Qt).
    window->save_memo_in_progress();
    EXPECT_EQ(stored_memo(), "途中");
    EXPECT_TRUE(box->hasFocus());
    test::type_text(box, QString::fromUtf8("の続き"));
    window->save_memo_in_progress();
    EXPECT_EQ(stored_memo(), "途中の続き");
    EXPECT_FALSE(controller->is_quitting()) << "saving is all it does";
}
