// The tray icon and the window's life with and without it, offscreen: the tray is handed to
// the controller directly, as setup_tray does when the desktop has a notification area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/app_controller.hpp"
#include "core/store/db.hpp"
#include "support/fake_service.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"
#include "support/service_config.hpp"
#include "support/temp_home.hpp"
#include "ui/main_window.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/tray.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

QIcon program_icon() {
    return QIcon(":/icon128.ico");
}

int red_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The badge's face, #E53935; not the orange card of the icon itself.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0xE5) < 16 && std::abs(c.green() - 0x39) < 16 &&
                std::abs(c.blue() - 0x35) < 16)
                ++n;
        }
    return n;
}

// The largest difference of any channel of any pixel; the badge is drawn over the icon in
// premultiplied colour, so the icon's half-transparent edge may round by one or two.
int max_difference(const QImage& a, const QImage& b) {
    int d = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            d = std::max({d, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
        }
    return d;
}

int issue_requests(test::FakeService& fake) {
    int n = 0;
    for (const auto& r : fake->requests())
        n += r.path == "/api/v2/issues" ? 1 : 0;
    return n;
}

// A window and its controller over the fake service, with a tray or without one.
struct Program {
    explicit Program(bool with_tray, Config config = DEFAULT_CONFIG()) : controller(std::move(config)) {
        window = std::make_unique<ui::BacklogApp>(controller);
        if (with_tray) controller.setup_tray(std::make_unique<ui::Tray>(program_icon()));
        window->show();
    }
    ui::AppController controller;
    std::unique_ptr<ui::BacklogApp> window;
};

} // namespace

TEST(Tray, TheMenuOpensChecksAndQuitsWithOpenAsTheDefault) {
    QApplication app(test::app_argc(), test::app_argv());
    ui::Tray tray(program_icon());
    EXPECT_EQ(tray.icon().toolTip(), "Kanvio");
    const auto actions = tray.menu().actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "開く");
    EXPECT_EQ(actions[1]->text(), "今すぐ確認");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "終了");
    EXPECT_EQ(tray.menu().defaultAction(), actions[0]);

    std::vector<std::string> asked;
    QObject::connect(&tray, &ui::Tray::openRequested, [&] { asked.push_back("open"); });
    QObject::connect(&tray, &ui::Tray::checkRequested, [&] { asked.push_back("check"); });
    QObject::connect(&tray, &ui::Tray::quitRequested, [&] { asked.push_back("quit"); });
    actions[0]->trigger();
    actions[1]->trigger();
    actions[3]->trigger();
    // A click or a double click on the icon itself opens; the context click only shows the menu.
    emit tray.icon().activated(QSystemTrayIcon::Trigger);
    emit tray.icon().activated(QSystemTrayIcon::DoubleClick);
    emit tray.icon().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(asked, (std::vector<std::string>{"open", "check", "quit", "open", "open"}));
}

TEST(Tray, TheBadgeShowsTheUnreadCountOverTheIconAndNoneAtZero) {
    QApplication app(test::app_argc(), test::app_argv());
    const QIcon base = program_icon();
    ASSERT_FALSE(base.isNull());
    // 28: a size the icon does not list, as a panel of that height asks for.
    for (const int size : {16, 22, 28, 32}) {
        const QImage plain = base.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(ui::Tray::badged(base, 0).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
                  plain);
        const QImage one =
            ui::Tray::badged(base, 5).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage many =
            ui::Tray::badged(base, 150).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(one.size(), QSize(size, size));
        EXPECT_EQ(red_pixels(plain), 0);
        EXPECT_GT(red_pixels(one), size * size / 10) << size;
        // "99+" needs a wider badge than one digit.
        EXPECT_GT(red_pixels(many), red_pixels(one)) << size;
        // The badge sits in the top right corner; below it the icon is as it was.
        const int half = size / 2;
        EXPECT_GT(red_pixels(one.copy(half, 0, half, half)), half * half / 3) << size;
        const QRect below_badge(0, size * 2 / 3, size, size - size * 2 / 3);
        EXPECT_LE(max_difference(one.copy(below_badge), plain.copy(below_badge)), 2) << size;
    }

    ui::Tray tray(base);
    tray.set_unread_count(3);
    EXPECT_EQ(tray.unread_count(), 3);
    EXPECT_GT(red_pixels(tray.icon().icon().pixmap(22).toImage()), 0);
    EXPECT_EQ(tray.icon().toolTip(), "Kanvio");
    tray.set_unread_count(0);
    EXPECT_EQ(red_pixels(tray.icon().icon().pixmap(22).toImage()), 0);

    // Above 99 the badge always says "99+": the icon is not made again for every count.
    tray.set_unread_count(150);
    const qint64 many = tray.icon().icon().cacheKey();
    tray.set_unread_count(151);
    EXPECT_EQ(tray.unread_count(), 151);
    EXPECT_EQ(tray.icon().icon().cacheKey(), many);
    tray.set_unread_count(99);
    EXPECT_NE(tray.icon().icon().cacheKey(), many);
}

// That "開く" also gives the window the keyboard focus shows on a real X server (tray e2e).
TEST(TrayLifecycle, WithATrayTheCloseButtonHidesAndOpenBringsTheWindowBack) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    Program p(true);
    ASSERT_TRUE(p.controller.has_tray());
    EXPECT_TRUE(test::pump_until([&] { return p.window->isVisible(); }, 5s));
    // Polling starts once the window has been painted.
    ASSERT_TRUE(test::pump_until([&] { return p.controller.background_started(); }, 5s));

    p.window->close();
    EXPECT_FALSE(p.window->isVisible());
    EXPECT_FALSE(p.controller.is_quitting());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(p.controller.poller().running());

    p.controller.tray()->menu().actions()[0]->trigger();
    EXPECT_TRUE(test::pump_until([&] { return p.window->isVisible(); }, 5s));

    // Minimised, too, it comes back.
    p.window->showMinimized();
    emit p.controller.tray()->icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(test::pump_until([&] { return !p.window->isMinimized() && p.window->isVisible(); }, 5s));
}

TEST(TrayLifecycle, CheckNowFromTheTrayStartsAPassWhileTheWindowIsHidden) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    test::monitor_both_projects();
    Config config = DEFAULT_CONFIG();
    config["workspaces"] = Json::array({test::fake_workspace()});
    Program p(true, config);
    auto* status = p.window->findChild<QLabel*>("status_label");
    ASSERT_TRUE(test::pump_until([&] { return status->text().startsWith("最終確認"); }, 30s));
    // The badge counts what the first pass filed.
    EXPECT_EQ(p.controller.tray()->unread_count(), 3);
    const int before = issue_requests(fake);

    p.window->close();
    ASSERT_FALSE(p.window->isVisible());
    p.controller.tray()->menu().actions()[1]->trigger();
    EXPECT_EQ(status->text(), "確認中...");
    EXPECT_TRUE(test::pump_until([&] { return status->text().startsWith("最終確認"); }, 30s));
    EXPECT_EQ(issue_requests(fake), before + 2);
    EXPECT_FALSE(p.window->isVisible());
}

TEST(TrayLifecycle, QuitFromTheTrayEndsTheProgramWithTheSettingsWindowOpen) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    Program p(true);
    bool settings_shown = false;
    bool settings_returned = false;
    QTimer::singleShot(0, [&] {
        ui::SettingsWindow settings(p.controller, p.window.get());
        QTimer::singleShot(200, [&] {
            settings_shown = settings.isVisible();
            p.controller.tray()->menu().actions()[3]->trigger();
        });
        settings.exec();
        settings_returned = true;
    });
    // A stuck program ends the test instead of hanging it.
    QTimer::singleShot(15000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(settings_shown);
    EXPECT_TRUE(settings_returned);
    EXPECT_FALSE(p.window->isVisible());
    EXPECT_TRUE(p.controller.is_shut_down());
    EXPECT_FALSE(p.controller.tray()->icon().isVisible()) << "the icon leaves the notification area at once";
    EXPECT_FALSE(p.controller.poller().running());
}

TEST(TrayLifecycle, WithoutATrayTheCloseButtonEndsTheProgram) {
    QApplication app(test::app_argc(), test::app_argv());
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    Program p(false);
    EXPECT_FALSE(p.controller.has_tray());
    QTimer::singleShot(100, [&] { p.window->close(); });
    QTimer::singleShot(15000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(p.controller.is_quitting());
    EXPECT_TRUE(p.controller.is_shut_down());
}
