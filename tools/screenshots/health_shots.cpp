// Draws what a user sees when a space cannot be checked, and saves each picture as a PNG:
//   health-shots OUTDIR
// The main window's top with its status line and, beside it, the tray icon with its warning
// mark and the tooltip that lists the problems (the pointer rests on the icon for real), for
// a refused key, an unreachable space, a rate limit and the network reported disconnected
// ("オフライン", no warning mark); and the settings window's workspace rows with each space's
// state and its notification settings. Run it on an X server with a notification area (trayer).
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <cstdio>
#include <memory>

#include "app/app_controller.hpp"
#include "core/base/timeutil.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/temp_home.hpp"
#include "ui/language.hpp"
#include "ui/main_window.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/theme.hpp"
#include "ui/tray.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

PassOutcome outcome(std::chrono::system_clock::time_point at,
                    std::vector<std::pair<std::string, FaultKind>> spaces) {
    PassOutcome o;
    o.finished = at;
    for (auto& [space, fault] : spaces)
        o.spaces.push_back(SpaceOutcome{space, fault, {}, std::nullopt, {}});
    return o;
}

bool save(const QPixmap& p, const QString& file) {
    if (!p.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
    return true;
}

struct Scene {
    const char* name;
    std::vector<std::pair<std::string, FaultKind>> first, second;
    std::chrono::minutes until; // the rate limit's reset, counted from the first failing pass
    bool offline = false;       // after the passes, the system reports the network disconnected
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: health-shots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ui::install_translations(app);
    ui::theme::apply(app);
    QDir().mkpath(out);

    const Scene scenes[] = {
        {"refused-key", {{"acme", FaultKind::KeyRefused}, {"globex", {}}}, {}, {}},
        {"unreachable",
         {{"acme", FaultKind::Unreachable}, {"globex", {}}},
         {{"acme", FaultKind::Unreachable}, {"globex", FaultKind::RateLimited}},
         40min},
        {"rate-limited", {{"acme", {}}, {"globex", FaultKind::RateLimited}}, {}, 40min},
        {"offline", {{"acme", {}}, {"globex", {}}}, {}, {}, true},
    };
    // The last pass ended just now.
    const auto start = std::chrono::system_clock::now() - 30min;
    for (const Scene& s : scenes) {
        test::TempHome home;
        db::init_db();
        // Two unread updates, so the tray's badge and the warning mark show together.
        for (int id : {101, 102})
            db::save_issue_to_db("acme", "WEB",
                                 Json{{"id", id},
                                      {"issueKey", "WEB-" + std::to_string(id)},
                                      {"summary", "ログイン画面でエラーが表示される"},
                                      {"issueType", {{"id", 1}, {"name", "バグ"}}},
                                      {"status", {{"id", 1}, {"name", "処理中"}}},
                                      {"updatedUser", {{"id", 7}, {"name", "山田 花子"}}},
                                      {"assignee", nullptr},
                                      {"updated", "2026-12-16T08:56:57Z"}});
        Config config = DEFAULT_CONFIG();
        // Monitoring on, as a user has it: with no monitored project in the store, the
        // program's own passes ask nothing and report nothing over the scene's passes.
        config["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "picture-key-acme"}, {"domain", "backlog.jp"}},
                                            Json{{"space", "globex"}, {"apiKey", "picture-key-globex"}, {"domain", "backlog.com"}}});
        save_config(config);
        ui::AppController controller(config);
        auto window = std::make_unique<ui::BacklogApp>(controller);
        window->move(40, 40);
        window->show();
        pump(300);
        if (!controller.has_tray()) {
            std::fprintf(stderr, "no notification area: start trayer first\n");
            return 1;
        }
        // A good pass, then the failing ones, each reported as a pass reports.
        const auto report = [&](const PassOutcome& o) {
            controller.health().apply(o, o.finished + 15min);
            const auto hms = [](std::chrono::system_clock::time_point t) {
                return QString::fromStdString(
                    timeutil::local_hms(std::chrono::time_point_cast<std::chrono::microseconds>(t)));
            };
            emit controller.pollDone(hms(o.finished), hms(o.finished + 15min));
        };
        const auto limited = [&](PassOutcome o) {
            for (auto& space : o.spaces)
                if (space.fault == FaultKind::RateLimited) space.retry_at = start + 15min + s.until;
            return o;
        };
        report(outcome(start, {{"acme", {}}, {"globex", {}}}));
        report(limited(outcome(start + 15min, s.first)));
        report(limited(outcome(start + 30min, s.second.empty() ? s.first : s.second)));
        if (s.offline) controller.set_offline(true);
        pump(800);

        // The pointer comes to rest on the tray icon, and stays until its tooltip shows.
        const QRect icon = controller.tray()->icon().geometry();
        QCursor::setPos(icon.center() + QPoint(-4, 2));
        pump(200);
        QCursor::setPos(icon.center());
        pump(2000);
        const QRect area = QRect(0, 0, window->screen()->geometry().width(), window->y() + 140);
        if (!save(window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                  out + "/health-" + s.name + ".png"))
            return 1;
        QCursor::setPos(0, 400);
        pump(200);

        if (std::string(s.name) == "unreachable") {
            // The settings rows with each space's state.
            window->_open_settings();
            pump(600);
            ui::SettingsWindow* settings = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* sw = qobject_cast<ui::SettingsWindow*>(w); sw && sw->isVisible()) settings = sw;
            if (settings == nullptr) return 1;
            QWidget* card = settings->findChild<QWidget*>("ws_container")->parentWidget();
            if (!save(card->grab(), out + "/settings-workspace-states.png")) return 1;
            // The notification settings, the switch of the minute's doorbell among them.
            auto* quick = settings->findChild<QWidget*>("quick_notif_switch");
            if (quick == nullptr || !save(quick->parentWidget()->grab(), out + "/settings-notifications.png"))
                return 1;
            settings->close();
        }
    }
    return 0;
}
