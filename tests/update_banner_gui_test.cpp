// The update check against the fake version route, and the banner in the main window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "app/app_controller.hpp"
#include "core/service/version.hpp"
#include "core/store/db.hpp"
#include "support/fake_service.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"
#include "support/temp_home.hpp"
#include "ui/main_window.hpp"
#include "ui/opener.hpp"
#include "ui/texts.hpp"
#include "ui/update_banner.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Sends a press and a release at the widget's centre straight to it with sendEvent, so its
// handlers have run by the time this returns and no event loop is needed. The release passes
// Qt::NoButton as the held buttons, because by then the button is up.
void click(QWidget* w, Qt::MouseButton button) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Built from VERSION_HOST, so the expected page follows the host the code is built with. It is
// compared as a whole string, closing slash included.
const std::string PRODUCT_PAGE = std::string("https://") + VERSION_HOST + "/app/kanvio-desktop/";

} // namespace

TEST(UpdateCheck, OnlyANewerPublishedVersionComesBackAndEveryFailureIsSilent) {
    test::TempHome home;
    test::FakeService fake;
    struct Case {
        const char* what;
        fake::Json version; // the route's `version` member; null leaves it out
        fake::Fault fault;
        std::optional<std::string> expected;
    };
    // The version rows hold only while APP_VERSION is at least 0.1.1 and below 0.1.10; raising it
    // past that means new numbers here. Compared as text, "0.1.10" would sort below "0.1.2". The
    // fault rows all publish 0.2.0, so an empty result there comes from the fault and not from the
    // comparison.
    const Case cases[] = {
        {"newer", "0.2.0", {}, "0.2.0"},
        {"newer by numbers", "0.1.10", {}, "0.1.10"},
        {"equal", APP_VERSION, {}, std::nullopt},
        {"older", "0.1.1", {}, std::nullopt},
        {"pre-release", "0.2.0-beta", {}, std::nullopt},
        {"no version member", nullptr, {}, std::nullopt},
        {"empty version", "", {}, std::nullopt},
        {"a number, not text", 0.2, {}, std::nullopt},
        {"not JSON", "0.2.0", {.not_json = true}, std::nullopt},
        {"status error", "0.2.0", {.status = 500}, std::nullopt},
        {"connection dropped", "0.2.0", {.drop = true}, std::nullopt},
    };
    for (const Case& c : cases) {
        fake->update([&](fake::Json& s) { s["version"] = c.version; });
        fake->clear_faults();
        // One fake serves all rows, so the faults of the row before are cleared first. A row with
        // {} sets none; a row that relies on another Fault member needs that member added to this
        // condition.
        if (c.fault.status != 0 || c.fault.not_json || c.fault.drop) fake->set_fault("/wp-json", c.fault);
        EXPECT_EQ(newer_published_version(), c.expected) << c.what;
    }
    // The version host unreachable.
    fake->clear_faults();
    // A newer version is published before the stop, so the empty result can only come from the
    // unreachable host.
    fake->update([](fake::Json& s) { s["version"] = "0.2.0"; });
    fake->stop();
    EXPECT_EQ(newer_published_version(), std::nullopt) << "unreachable";
}

TEST(UpdateBanner, ANewerVersionShowsTheBannerOnceUnderTheStatusAreaAndAClickOpensTheProductPage) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake; // publishes 0.2.0
    db::init_db();
    std::vector<std::string> opened;
    // Records the addresses instead of opening them. The lambda refers to the local vector, so the
    // opener is reset at the end of the test.
    ui::set_opener([&](const QString& url) { opened.push_back(url.toStdString()); });

    ui::AppController controller(DEFAULT_CONFIG());
    ui::BacklogApp window(controller);
    window.show();
    auto* banner = window.findChild<ui::UpdateBanner*>("update_banner");
    ASSERT_TRUE(banner);
    // The check's answer arrives through the event loop, so the test pumps it until the banner
    // appears.
    ASSERT_TRUE(test::pump_until([&] { return banner->isVisible(); }, 20s));
    EXPECT_EQ(banner->text(), "  🆕 v0.2.0 が公開されました。クリックして確認する  ");

    // Across the whole width, directly below the status area.
    auto* status = window.findChild<QLabel*>("status_label");
    EXPECT_EQ(banner->width(), window.width());
    EXPECT_EQ(banner->x(), 0);
    // The status label's last row is y + height - 1: at y 10 and height 20 that is 29, so the
    // banner may start at 30 or lower.
    EXPECT_GT(banner->y(), status->y() + status->height() - 1);
    EXPECT_EQ(banner->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(banner->font().pixelSize(), 11);
    EXPECT_TRUE(banner->font().bold());
    const QImage face = banner->grab().toImage();
    EXPECT_EQ(face.pixelColor(1, 1), QColor("#E3F2FD"));
    // Smoothed glyph edges blend into the face, so one pixel of the exact text colour is enough
    // and the search stops there.
    bool text_colour = false;
    for (int y = 0; y < face.height() && !text_colour; ++y)
        for (int x = 0; x < face.width() && !text_colour; ++x)
            text_colour = face.pixelColor(x, y) == QColor("#1565C0");
    EXPECT_TRUE(text_colour) << "no pixel of the text colour";

    // The right click comes first, while the list is still empty, so anything it opened would
    // show.
    click(banner, Qt::RightButton);
    EXPECT_TRUE(opened.empty());
    click(banner, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{PRODUCT_PAGE});
    EXPECT_TRUE(banner->isVisible()) << "the banner stays";

    // Keyboard and screen reader reach it too.
    EXPECT_EQ(banner->focusPolicy(), Qt::StrongFocus);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(banner, &enter);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(banner);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), "🆕 v0.2.0 が公開されました。クリックして確認する");
    ASSERT_TRUE(a11y->actionInterface());
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // One for the left click, one for Return and one for the accessible press action.
    EXPECT_EQ(opened.size(), 3u);

    // Shown at most once a run.
    window.show_update_banner(ui::texts::update_banner("9.9.9"));
    EXPECT_EQ(banner->text(), "  🆕 v0.2.0 が公開されました。クリックして確認する  ");
    ui::set_opener({});
}

TEST(UpdateBanner, NothingShowsWhenThePublishedVersionIsNotNewer) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    // The fake publishes a newer version by default, so this is set before the controller exists
    // and can ask.
    fake->update([](fake::Json& s) { s["version"] = APP_VERSION; });
    db::init_db();
    ui::AppController controller(DEFAULT_CONFIG());
    ui::BacklogApp window(controller);
    window.show();
    auto* banner = window.findChild<ui::UpdateBanner*>("update_banner");
    ASSERT_TRUE(banner);
    // The banner is hidden before the check as well, so the test first waits until the version
    // host has been asked.
    ASSERT_TRUE(test::pump_until(
        [&] {
            for (const auto& r : fake->requests())
                if (r.host == VERSION_HOST) return true;
            return false;
        },
        20s));
    // The answer is handed to the UI thread right after the request; give it the time.
    test::pump_for(500ms);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(banner->text().isEmpty());
}
