#include "app/app_main.hpp"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSessionManager>
#include <QSystemTrayIcon>

#include <optional>

#include "app/app_controller.hpp"
#include "app/idle_memory.hpp"
#include "app/startup_trace.hpp"
#include "core/base/error.hpp"
#include "core/base/log.hpp"
#include "core/base/path_text.hpp"
#include "core/config/config.hpp"
#include "core/service/http_client.hpp"
#include "core/store/db.hpp"
#include "platform/app_identity.hpp"
#include "platform/console.hpp"
#include "platform/font_preload.hpp"
#include "platform/instance_lock.hpp"
#include "platform/notifier.hpp"
#include "platform/qt/instance_door.hpp"
#include "platform/qt/network_watch.hpp"
#include "platform/session_end.hpp"
#include "platform/sleep_watch.hpp"
#include "platform/sound.hpp"
#include "platform/system_credential_store.hpp"
#include "platform/system_proxy.hpp"
#include "platform/tls_trust.hpp"
#include "ui/dialogs.hpp"
#include "ui/language.hpp"
#include "ui/main_window.hpp"
#include "ui/opener.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/tray.hpp"

namespace kanvio::ui {

std::unique_ptr<platform::SessionEndWatch> watch_session_end(AppController& controller, BacklogApp& window) {
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.save_memo_in_progress(); });
    return platform::watch_session_end(
        {[&controller] { controller.quit(0); }, [&window] { window.save_memo_in_progress(); }});
}

std::shared_ptr<void> serve_toast_activator(AppController& controller) {
    // COM may call in on a thread of its own: the address is handed to the UI thread.
    return platform::serve_toast_activator(
        [self = QPointer<AppController>(&controller)](const std::string& address) {
            QMetaObject::invokeMethod(
                self,
                [self, address] {
                    if (self) self->open_activation(address);
                },
                Qt::QueuedConnection);
        });
}

int run_app(int argc, char** argv, const AppHooks& hooks) {
    // The program takes no arguments (Windows' -Embedding, for a toast's click, starts it as
    // usual): Qt gets the program's name only, so -style, -platform and the like change nothing.
    startup_trace::mark("main");
    int qt_argc = 1;
    char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("kanvio"), nullptr};

    // The lock comes first: a second instance must not load or touch anything of ours.
    const bool locked = platform::try_acquire_instance_lock();
    // Windows: the id toasts are shown under, taken before any window exists.
    platform::adopt_app_id();
    std::optional<platform::FontPreload> fonts;
    if (locked) fonts.emplace();

    QApplication app(qt_argc, qt_argv);
    QApplication::setApplicationName("Kanvio");
    startup_trace::mark("qapplication");
    install_translations(app);
    startup_trace::mark("translations");
    if (fonts) fonts->wait();
    startup_trace::mark("fonts");
    theme::apply(app);
    startup_trace::mark("theme");
    if (!locked) {
        // The running program shows its window; the box only when nothing answered as
        // Kanvio (another program on the port).
        if (platform::ask_running_instance_to_show(platform::LOCK_PORT)) return 0;
        dialogs().info(nullptr, "Kanvio", texts::ALREADY_RUNNING);
        return 0;
    }
    // Windows: a GUI program has no console; started from one with KANVIO_DEBUG=1, it
    // writes its log lines there.
    if (log::debug_enabled()) platform::use_parent_console();

    // From here on warnings and errors also go to the log file, which a program started
    // from the menu or at login needs: nobody reads its stderr.
    log::FileOptions log_file;
    log_file.path = log::default_file();
    log::set_file(log_file);
    platform::install_system_trust();
    http::set_proxy_resolver(platform::system_proxy_resolver());
    if (hooks.install_seams) hooks.install_seams();
    set_credential_store(platform::make_system_credential_store());
    startup_trace::mark("log-trust-proxy-keyring");

    // Before the window shows: the file, the store and the cards only. The keys are read
    // after the first paint, on the thread that needs them, so a keyring that asks to be
    // unlocked never holds the window back.
    Config config;
    try {
        config = load_config(KeyLookup::Later);
    } catch (const std::exception& e) {
        dialogs().error(nullptr, texts::TITLE_ERROR,
                        texts::config_unreadable(QString::fromStdString(utf8_text(CONFIG_FILE())),
                                                 QString::fromUtf8(e.what())));
        return 1;
    }
    startup_trace::mark("config");
    try {
        db::init_db();
    } catch (const std::exception& e) {
        dialogs().error(
            nullptr, texts::TITLE_ERROR,
            texts::store_unusable(QString::fromStdString(get_db_path()), QString::fromUtf8(e.what())));
        return 1;
    }

    startup_trace::mark("store");

    PollerOptions poller_options;
    if (hooks.poller) hooks.poller(poller_options);
    AppController controller(std::move(config), std::move(poller_options));
    startup_trace::mark("controller");
    // Waking from sleep and the network's return bring a pass; both are asked of the system
    // after the first paint (the system bus may be slow).
    std::unique_ptr<platform::SleepWatch> sleep_watch;
    std::shared_ptr<void> toast_activator;
    controller.set_deferred_setup([&controller, &hooks, &sleep_watch, &toast_activator] {
        sleep_watch = platform::make_sleep_watch([&controller] { controller.machine_woke(); });
        startup_trace::mark("sleep-watch");
        auto* network = new platform::NetworkWatch(&controller);
        QObject::connect(network, &platform::NetworkWatch::offlineChanged, &controller,
                         &AppController::set_offline);
        controller.set_offline(network->offline());
        startup_trace::mark("network-watch");

        auto sound = hooks.sound ? hooks.sound() : platform::make_system_sound();
        // Windows shows toasts only under an id that a Start menu shortcut carries.
        platform::ensure_start_menu_app_id();
        const auto open = [&controller](const std::string& address) { controller.open_activation(address); };
        platform::NotifierOptions notify_options;
        // Where Windows has no toasts, popups are balloons of the program's one tray icon.
        notify_options.show_balloon = [&controller](const std::string& title, const std::string& text) {
            Tray* tray = controller.tray();
            if (tray == nullptr) return false;
            tray->show_balloon(QString::fromStdString(title), QString::fromStdString(text));
            return true;
        };
        if (hooks.notifier) hooks.notifier(notify_options);
        controller.set_announcers(std::move(sound), platform::make_system_notifier(open, notify_options));
        toast_activator = serve_toast_activator(controller);
        startup_trace::mark("sound-notifier");
    });
    int status = 0;
    {
        // The list of a 720-pixel window is 526 pixels high, and a card with its type and
        // status line 114: five cards fill it. The rest of a long list follows the first paint.
        constexpr int FIRST_SCREEN_CARDS = 5;
        BacklogApp window(controller, nullptr, FIRST_SCREEN_CARDS);
        startup_trace::mark("window");
        if (hooks.window_made) hooks.window_made(controller, window);
        const auto session_end = watch_session_end(controller, window);
        release_memory_while_hidden(controller, window);
        platform::InstanceDoor door(platform::instance_lock_socket());
        QObject::connect(&door, &platform::InstanceDoor::showRequested, &controller,
                         &AppController::showWindowRequested);
        // Windows ends the process soon after its logoff message, which Qt answers with
        // aboutToQuit there and then: the threads are stopped and joined (each group within
        // its limit) before that, not after an event loop that never returns.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller,
                         [&controller] { controller.shutdown(); });
        startup_trace::mark("door-session-end");
        window.show();
        startup_trace::mark("show");
        status = QApplication::exec();
    }
    // Every thread is stopped and joined (within the limit) before the objects go.
    controller.shutdown();
    return status;
}

} // namespace kanvio::ui
