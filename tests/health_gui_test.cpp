// The main window, the tray and the notifications render the health that pass outcomes give
// the controller: the status line as a control, the tray's mark and tooltip, and one
// notification into a bad state and one out of it.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QSystemTrayIcon>

#include "core/base/timeutil.hpp"
#include "support/window_fixture.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/status_line.hpp"
#include "ui/tray.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;

// Stands in for the desktop's notifier by appending each notification to a vector it does not own.
// The controller takes the notifier over in a unique_ptr, so the record has to live outside it to
// stay readable for the test; that vector must therefore live as long as the notifier may be
// called.
class RecordingNotifier : public platform::Notifier {
public:
    explicit RecordingNotifier(std::vector<platform::Notification>& shown) : _shown(shown) {}
    bool available() const override { return true; }
    void show(const platform::Notification& n) override { _shown.push_back(n); }

private:
    std::vector<platform::Notification>& _shown;
};

// How the client words a proxy's refusal: the proxy's name comes first.
constexpr const char* PROXY_REFUSED = "Proxy proxy.corp:8080 refused the tunnel to acme.backlog.jp: 403 "
                                      "Forbidden (https://acme.backlog.jp/api/v2/issues)";

// Builds a whole pass from pairs of space and fault; the tests write {} as the fault of a space
// that answered. The detail stays empty without a fault and carries the client's real wording for
// a proxy failure, because the notification tested below has to name the proxy.
PassOutcome outcome(std::chrono::system_clock::time_point at,
                    std::vector<std::pair<std::string, FaultKind>> spaces) {
    PassOutcome o;
    o.finished = at;
    for (auto& [space, fault] : spaces)
        o.spaces.push_back(SpaceOutcome{space,
                                        fault,
                                        fault == FaultKind::None          ? ""
                                        : fault == FaultKind::ProxyFailed ? PROXY_REFUSED
                                                                          : "reason",
                                        std::nullopt,
                                        {}});
    return o;
}

// Formats a time as the window is expected to show it, so expectation and rendering agree in any
// time zone. The cast drops whatever precision the system clock has beyond microseconds.
QString hms(std::chrono::system_clock::time_point t) {
    return QString::fromStdString(timeutil::local_hms(std::chrono::time_point_cast<std::chrono::microseconds>(t)));
}

class HealthWindowTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open_window();
        // Replaces the announcers before any pass is fed in, so notifications land in shown and
        // not on the desktop.
        controller->set_announcers(nullptr, std::make_unique<RecordingNotifier>(shown));
        status = window->findChild<ui::StatusLine*>("status_label");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use status
        // without checking it for null.
        ASSERT_NE(status, nullptr);
    }
    void TearDown() override {
        // The list of top-level widgets belongs to the whole application: a settings window left
        // open here would make settings_open() true in a later test. Hence the closing comes
        // before the base class's own teardown.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ui::SettingsWindow*>(w)) w->close();
        WindowTest::TearDown();
    }

    // A pass that ends: its outcome, then the report that ends every pass.
    void pass(const PassOutcome& o) {
        // The board takes the outcome first and the signal follows, so whatever pollDone triggers
        // finds the new state. The 15 minutes to the next pass match the steps the tests use
        // between passes.
        controller->health().apply(o, o.finished + 15min);
        emit controller->pollDone(hms(o.finished), hms(o.finished + 15min));
    }

    QAccessibleInterface* accessible() { return QAccessible::queryAccessibleInterface(status); }

    // Looks for a visible window only, since a closed one may still be listed until it is deleted.
    bool settings_open() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ui::SettingsWindow*>(w) && w->isVisible()) return true;
        return false;
    }

    std::vector<platform::Notification> shown;
    ui::StatusLine* status = nullptr;
    // Read once per test, so the outcomes fed in and the texts expected are computed from the same
    // instant.
    const std::chrono::system_clock::time_point t0 = std::chrono::system_clock::now();
};

TEST_F(HealthWindowTest, TheStatusLineNamesTheWorstProblemAndTheCheckTimeStaysWhileFailing) {
    pass(outcome(t0, {{"acme", {}}, {"beta", {}}}));
    const QString good = QString::fromUtf8("最終確認: %1").arg(hms(t0));
    EXPECT_EQ(status->text(), good);
    EXPECT_FALSE(status->shows_problem());

    // Three failing passes: the worst problem, with the count of the others; the time of the
    // last full check stays, in the line's description.
    for (int i = 1; i <= 3; ++i) {
        // Both spaces fail, and the refused key outranks the unreachable service: acme is named
        // and beta only counted, giving one other. Repeating the pass must leave the text as it
        // is.
        pass(outcome(t0 + i * 15min, {{"acme", FaultKind::KeyRefused}, {"beta", FaultKind::Unreachable}}));
        EXPECT_EQ(status->text(), QString::fromUtf8("⚠ acme: APIキーが拒否されました（設定で確認） ほか 1 件"));
        EXPECT_TRUE(status->shows_problem());
        EXPECT_EQ(accessible()->text(QAccessible::Name), status->text());
        EXPECT_TRUE(accessible()->text(QAccessible::Description).contains(good))
            << accessible()->text(QAccessible::Description).toStdString();
    }
    // The third failing pass ended at t0 + 45min, yet the last full check is still t0, as none of
    // the three had every space answering.
    EXPECT_EQ(controller->health().board().last_full_check(), t0);

    // Answering again moves the time.
    pass(outcome(t0 + 60min, {{"acme", {}}, {"beta", {}}}));
    EXPECT_EQ(status->text(), QString::fromUtf8("最終確認: %1").arg(hms(t0 + 60min)));
}

// A problem too long for the row takes a second line rather than losing its middle, and
// never runs into the time of the next check or the version.
TEST_F(HealthWindowTest, ALongProblemTakesTwoLinesBesideItsNeighbours) {
    struct Case {
        const char* space;
        FaultKind fault;
        // Expected both of the label's height and of its text being wider than one row.
        bool two_lines;
    };
    const Case cases[] = {
        {"acme", FaultKind::Unreachable, false},
        {"acme-development", FaultKind::ServiceError, true},
    };
    auto* next = window->findChild<QLabel*>("next_check_label");
    auto* version = window->findChild<QLabel*>("version_label");
    ASSERT_NE(next, nullptr);
    ASSERT_NE(version, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        // The second space adds the count of others to the text in both cases, so only the first
        // space's name and fault decide the length.
        pass(outcome(t0, {{c.space, c.fault}, {"beta", FaultKind::RateLimited}}));
        // Lets the layout react to the new text; the geometry read below would otherwise be that
        // of the previous text.
        QApplication::processEvents();
        const int line = status->fontMetrics().lineSpacing();
        // Compares two booleans, so it also fails when the short text takes a second line without
        // need.
        EXPECT_EQ(status->height() >= 2 * line, c.two_lines) << status->height() << " for lines of " << line;
        // Guards the test data: with a font in which the long text fits one row, the height check
        // would prove nothing.
        EXPECT_EQ(status->fontMetrics().horizontalAdvance(status->text()) > status->width(), c.two_lines)
            << "the case is as long as it says";
        EXPECT_LT(status->geometry().right(), next->geometry().left());
        EXPECT_LT(next->geometry().right() + 4, version->geometry().left()) << "apart, not run together";
        // QRect::right() is left + width - 1, hence the -1: a version text 40 pixels wide starting
        // at 100 needs a right edge of at least 139. A smaller value means the version is cut off.
        EXPECT_GE(version->geometry().right(),
                  version->geometry().left() + version->fontMetrics().horizontalAdvance(version->text()) - 1);
    }
}

TEST_F(HealthWindowTest, TheStatusLineIsAControlThatOpensTheSettingsOrChecks) {
    auto* a = accessible();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_TRUE(status->focusPolicy() & Qt::TabFocus);

    // A key problem: pressing it (as a screen reader does) opens the settings.
    pass(outcome(t0, {{"acme", FaultKind::KeyRefused}}));
    EXPECT_TRUE(accessible()->text(QAccessible::Description).contains(QString::fromUtf8("設定を開きます")));
    // Goes through the accessibility interface, not a mouse event, so it proves that the action
    // itself is wired up.
    accessible()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Runs the event loop until the window shows or five seconds pass; ASSERT, because the rest
    // relies on the window having opened and been closed again.
    ASSERT_TRUE(test::pump_until([&] { return settings_open(); }, 5s));
    // Closed so that the check at the end of the test speaks only of the second problem.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ui::SettingsWindow*>(w)) w->close();
    QApplication::processEvents();

    // A passing problem: the keyboard's Space starts a check instead.
    pass(outcome(t0 + 15min, {{"acme", FaultKind::ServiceError}}));
    // The line gives the start of the fault without seconds: left(5) turns 09:15:00 into 09:15.
    EXPECT_EQ(status->text(),
              QString::fromUtf8("⚠ acme: サービスがエラーを返しています（%1 から）")
                  .arg(hms(t0 + 15min).left(5)));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // sendEvent delivers the key before it returns, so the next line can expect the checking text
    // without running the event loop.
    QApplication::sendEvent(status, &space);
    EXPECT_EQ(status->text(), QString::fromUtf8("確認中..."));
    // While a check runs the line is not marked as a problem, although no pass has yet reported
    // the fault as over.
    EXPECT_FALSE(status->shows_problem());
    // Gives a settings window that would open through a queued event the chance to appear before
    // its absence is asserted.
    QApplication::processEvents();
    EXPECT_FALSE(settings_open());
}

TEST_F(HealthWindowTest, OneNotificationIntoTheStateAndOneOutAcrossThreeFailingPasses) {
    struct Case {
        FaultKind fault;
        const char* body;
        int into_after; // the pass (1-based) that tells of it
    };
    // The two key faults are told on the first failed pass, the other three on the second in a
    // row. Bodies ending in an open bracket are prefixes, as more text follows there.
    const Case cases[] = {
        {FaultKind::KeyRefused, "APIキーが拒否されました（設定で確認）", 1},
        {FaultKind::Unreachable, "接続できません（", 2},
        {FaultKind::ProxyFailed, "プロキシ proxy.corp:8080 を経由して接続できません（", 2},
        {FaultKind::ServiceError, "サービスがエラーを返しています（", 2},
        {FaultKind::KeyUnreadable, "APIキーを読み出せません（キーリングのロックを解除）", 1},
    };
    // Runs on through all cases: each takes three failing passes and one answering, an hour in
    // all, so the shared board never sees time go backwards.
    auto at = t0;
    for (const Case& c : cases) {
        shown.clear();
        for (int i = 1; i <= 3; ++i) {
            at += 15min;
            pass(outcome(at, {{"acme", c.fault}, {"beta", {}}}));
            // The count is cumulative within a case. With into_after 2 it must read 0, 1, 1, so a
            // repeated notification on the third pass fails here.
            EXPECT_EQ(shown.size(), i >= c.into_after ? 1u : 0u) << "pass " << i;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].summary, "acme: 確認できません");
        // rfind from position 0 finds a match only at the very start, which makes this a
        // starts-with test.
        EXPECT_EQ(shown[0].body.rfind(c.body, 0), 0u) << shown[0].body;
        EXPECT_EQ(shown[0].action_label, "設定を開く");
        at += 15min;
        pass(outcome(at, {{"acme", {}}, {"beta", {}}}));
        // One more than before: a single answering pass is enough to tell of the recovery.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].summary, "acme: 再び確認できます");
    }

    // A click on such a notification opens the settings window, not the browser.
    controller->open_notification(shown[0].address);
    EXPECT_TRUE(test::pump_until([&] { return settings_open(); }, 5s));
    EXPECT_TRUE(opened.empty());
}

TEST_F(HealthWindowTest, WithDesktopNotificationsOffOnlyTheWindowAndTrayTell) {
    Settings s = controller->settings();
    s.set_desktop_notification(false);
    controller->adopt(s.config());
    // A refused key is otherwise told on its first pass, so the empty record below is due to the
    // setting and not to waiting for a second failure.
    pass(outcome(t0, {{"acme", FaultKind::KeyRefused}}));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(status->shows_problem());
}

// Counts pixels close to the mark's amber: red from 240, green 164 to 194, blue below 40. The
// tolerance takes in pixels slightly blended at the edges.
int amber_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0xFF) < 16 && std::abs(c.green() - 0xB3) < 16 && c.blue() < 40) ++n;
        }
    return n;
}

TEST_F(HealthWindowTest, TheTrayMarksTroubleAndListsEveryProblem) {
    controller->setup_tray(std::make_unique<ui::Tray>(QIcon(":/icon128.ico")));
    ui::Tray& tray = *controller->tray();
    // Three unread entries put a badge on the icon, so the test can see that mark and badge exist
    // side by side.
    for (int id = 1; id <= 3; ++id)
        file_unread(id, "2026-12-16T08:00:0" + std::to_string(id) + "Z");
    // Renders the icon anew on each call, because the tray's icon changes between the passes.
    const auto image = [&] { return tray.icon().icon().pixmap(32, 32).toImage(); };
    // A baseline, as the icon with its badge may hold amber pixels of its own.
    const int amber_before = amber_pixels(image());
    EXPECT_EQ(tray.icon().toolTip(), "Kanvio");

    // acme comes first in the pass but second in the tooltip, which orders by severity; gamma
    // answered and is not listed.
    pass(outcome(t0, {{"acme", FaultKind::RateLimited}, {"beta", FaultKind::KeyRefused}, {"gamma", {}}}));
    EXPECT_TRUE(tray.warning());
    EXPECT_EQ(tray.icon().toolTip(), QString::fromUtf8("Kanvio\n⚠ beta: APIキーが拒否されました（設定で確認）\n"
                                                       "⚠ acme: 利用制限中です"));
    EXPECT_GT(amber_pixels(image()), amber_before + 20) << "the warning mark is drawn";
    EXPECT_EQ(tray.unread_count(), 3) << "beside the badge, not instead of it";

    pass(outcome(t0 + 15min, {{"acme", {}}, {"beta", {}}, {"gamma", {}}}));
    EXPECT_FALSE(tray.warning());
    EXPECT_EQ(tray.icon().toolTip(), "Kanvio");
    // Exact equality, unlike the margin above: with the unread count unchanged, the icon must
    // return to what it was.
    EXPECT_EQ(amber_pixels(image()), amber_before);
}

TEST_F(HealthWindowTest, APollerThatReportsNoOutcomeShowsThePassTime) {
    // Only the signal is sent and the board gets no outcome, so the line has nothing but the time
    // in the signal to show.
    emit controller->pollDone("10:00:00", "10:15:00");
    EXPECT_EQ(status->text(), QString::fromUtf8("最終確認: 10:00:00"));
}

} // namespace
} // namespace kanvio
