// Draws both windows at their normal size in the desktop's language and saves them as PNGs:
//   LANGUAGE=en_US language-shots OUTDIR PREFIX
// writes PREFIX-main-window.png, PREFIX-main-window-pinned.png, PREFIX-settings-window.png
// (as it opens) and PREFIX-settings-all.png (its whole scrolled content, at the window's
// width). Run it on a real X server (Xvfb) with the Japanese fonts installed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

#include "app/app_controller.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/temp_home.hpp"
#include "ui/language.hpp"
#include "ui/main_window.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/theme.hpp"

using namespace kanvio;

namespace {

// Fills the store with a few issues and projects, opens the main window and then the settings
// window, and saves four pictures of them. The store must be set up and filled before the
// controller and the windows are made; the windows are handed the controller, not the data.
// Between a change on screen and its picture, the event loop is run for a fixed time so that
// layout and painting catch up. The first picture that cannot be written ends the run with status
// 1, and the later ones are not drawn.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The type and status ids are the same for every issue, so "Open" and "Resolved" both carry status
// id 2 and differ only by name.
Json issue(int id, const std::string& key, const std::string& summary, const std::string& type,
           const std::string& status, const std::string& updated, bool assigned) {
    Json i{{"id", id},
           {"issueKey", key},
           {"summary", summary},
           {"issueType", {{"id", 1}, {"name", type}}},
           {"status", {{"id", 2}, {"name", status}}},
           {"updatedUser", {{"id", 7}, {"name", "Hanako Yamada"}}},
           {"assignee", nullptr},
           {"updated", updated}};
    if (assigned) i["assignee"] = {{"id", 8}, {"name", "Taro Sato"}};
    return i;
}

// What an English-speaking team's space holds: the service's data in its own words.
void fill() {
    const auto a = issue(101, "WEB-101", "The login page shows an error after the password reset", "Bug",
                         "In Progress", "2026-12-16T08:56:57Z", true);
    const auto b = issue(102, "WEB-102", "Put the company logo on invoice PDFs", "Task", "Open",
                         "2026-12-16T07:30:00Z", true);
    const auto c = issue(103, "OPS-7", "Review how long weekly backups are kept", "Task", "Resolved",
                         "2026-12-15T23:05:00Z", false);
    db::save_issue_to_db("acme", "WEB", a, "all", std::nullopt, false, 5012);
    db::save_issue_to_db("acme", "WEB", b);
    db::save_issue_to_db("acme", "OPS", c);
    db::add_pinned_issue(db::issue_record_from_json(a, "WEB", "acme"));
    // Issue 102 had no add_pinned_issue call before this, so its whole record goes along with the
    // memo. The id must be the one inside b.
    db::update_pinned_issue_memo(102, "Waiting for the customer.\nAsk again on Friday",
                                 db::issue_record_from_json(b, "WEB", "acme"));
    // The first element spells out the tuple type, which lets the next one be written in bare
    // braces; without it the list's type could not be deduced. The keys match those the issues
    // were saved under.
    for (const auto& [id, key, name, target] :
         {std::tuple<int, const char*, const char*, const char*>{10, "WEB", "Website", "assigned"},
          {11, "OPS", "Operations", "notified"}}) {
        Json project{
            {"projectKey", key}, {"id", id}, {"name", name}, {"space", "acme"}, {"notifyTarget", target}};
        db::save_project(project);
    }
}

bool save(const QPixmap& picture, const QString& file) {
    if (!picture.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: language-shots OUTDIR PREFIX\n");
        return 2;
    }
    // A path with the start of a file name, not a directory: OUTDIR "shots" and PREFIX "en" give
    // "shots/en", and the first picture becomes "shots/en-main-window.png".
    const QString out = QString::fromLocal8Bit(argv[1]) + "/" + QString::fromLocal8Bit(argv[2]);
    // Qt is shown the program name alone, so it does not take OUTDIR or PREFIX for options of its
    // own. QApplication keeps a reference to this variable, which must therefore live as long as
    // app.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ui::install_translations(app);
    ui::theme::apply(app);
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));

    // Declared before the controller and the windows, so it is destroyed after them.
    test::TempHome home;
    db::init_db();
    fill();
    Config config = DEFAULT_CONFIG();
    config["isPollingPaused"] = true;
    config["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", ""}, {"domain", "backlog.com"}}});
    ui::AppController controller(config);
    auto window = std::make_unique<ui::BacklogApp>(controller);
    window->move(40, 40);
    window->show();
    pump(500);
    if (!save(window->grab(), out + "-main-window.png")) return 1;
    window->_on_tab_change(ui::BacklogApp::Tab::Pinned);
    pump(400);
    if (!save(window->grab(), out + "-main-window-pinned.png")) return 1;

    // Declared after the main window whose pointer it takes, so it is destroyed first and the
    // pointer stays valid throughout.
    ui::SettingsWindow settings(controller, window.get());
    settings.move(40, 40);
    settings.show();
    pump(600);
    if (!save(settings.grab(), out + "-settings-window.png")) return 1;
    // Looked up by object name, so renaming the widget ends the run with status 1. Grabbing the
    // content itself, not the window, also draws the part scrolled out of view.
    QWidget* content = settings.findChild<QWidget*>("settings_content");
    if (content == nullptr || !save(content->grab(), out + "-settings-all.png")) return 1;
    return 0;
}
