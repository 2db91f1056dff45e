// The session's end reaching the program from outside: SIGTERM, SIGINT and SIGHUP quit the
// way the tray's "終了" does (the event loop ends with status 0, every thread joined), and the
// memo being typed is in the store afterwards; the session manager's request saves it too. A
// signal ignored beforehand (nohup) stays ignored, and the watch's end gives each one back.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <cstddef>
#include <iterator>

#include "app/app_main.hpp"
#include "platform/session_end.hpp"
#include "support/window_fixture.hpp"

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

constexpr int WATCHED[] = {SIGTERM, SIGINT, SIGHUP};

// What the process did with each watched signal when made; given back when it goes, so a test
// leaves the process as it found it (the test run may itself be under nohup).
class SavedDispositions {
public:
    SavedDispositions() {
        for (std::size_t i = 0; i < std::size(WATCHED); ++i)
            ::sigaction(WATCHED[i], nullptr, &_saved[i]);
    }
    ~SavedDispositions() {
        for (std::size_t i = 0; i < std::size(WATCHED); ++i)
            ::sigaction(WATCHED[i], &_saved[i], nullptr);
    }
    SavedDispositions(const SavedDispositions&) = delete;
    SavedDispositions& operator=(const SavedDispositions&) = delete;

private:
    struct sigaction _saved[std::size(WATCHED)]{};
};

void set_disposition(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

struct sigaction disposition(int signal_number) {
    struct sigaction now {};
    ::sigaction(signal_number, nullptr, &now);
    return now;
}

extern "C" void test_own_handler(int) {}

} // namespace

TEST_P(SessionEndSignal, EndsTheEventLoopWithStatusZeroAndTheMemoBeingTypedIsStored) {
    ASSERT_TRUE(type_memo(QString::fromUtf8("ログアウト直前の入力")));
    ASSERT_EQ(stored_memo(), "") << "nothing is saved while the box keeps the focus";
    const SavedDispositions saved;
    set_disposition(GetParam(), SIG_DFL); // as a start from a terminal leaves it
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

// Started under nohup, the program keeps ignoring the hang-up: no handler is put in for it and
// raising it does nothing, while SIGTERM still quits; when the watch goes, every signal does
// again exactly what it did before (a handler of someone else's included), not the default.
TEST_F(SessionEnd, AnIgnoredHangUpStaysIgnoredAndEachSignalGetsItsOwnDispositionBack) {
    const SavedDispositions saved;
    set_disposition(SIGHUP, SIG_IGN);
    set_disposition(SIGINT, test_own_handler);
    set_disposition(SIGTERM, SIG_DFL);
    const struct sigaction before[] = {disposition(SIGTERM), disposition(SIGINT), disposition(SIGHUP)};

    int quits = 0;
    auto watch = platform::watch_session_end({[&] {
                                                  ++quits;
                                                  QCoreApplication::exit(0);
                                              },
                                              {}});
    ASSERT_TRUE(watch);
    EXPECT_EQ(disposition(SIGHUP).sa_handler, SIG_IGN);
    for (const int s : {SIGTERM, SIGINT}) {
        const auto handler = disposition(s).sa_handler;
        EXPECT_NE(handler, SIG_DFL) << sigabbrev_np(s);
        EXPECT_NE(handler, SIG_IGN) << sigabbrev_np(s);
        EXPECT_NE(handler, test_own_handler) << sigabbrev_np(s);
    }

    // Were it caught, its byte would wait in the pipe and this would run the quit.
    ::raise(SIGHUP);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);

    QObject scope; // the timers go with the test
    QTimer::singleShot(0, &scope, [] { ::raise(SIGTERM); });
    QTimer::singleShot(10s, &scope, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(quits, 1);

    watch.reset();
    for (std::size_t i = 0; i < std::size(WATCHED); ++i) {
        SCOPED_TRACE(sigabbrev_np(WATCHED[i]));
        const struct sigaction after = disposition(WATCHED[i]);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler);
        EXPECT_EQ(after.sa_flags, before[i].sa_flags);
    }
}
