#include "ui/app_controller.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "core/issue_address.hpp"
#include "core/log.hpp"
#include "core/timeutil.hpp"
#include "ui/texts.hpp"
#include "ui/tray.hpp"

namespace kanvio::ui {

void UiGate::post(std::function<void()> fn, QPointer<QObject> receiver, bool needs_receiver) {
    std::lock_guard lock(_mutex);
    if (!_open || !_context) return;
    // Posting only queues an event; holding the lock meanwhile keeps close() from
    // returning while a post is half made.
    QMetaObject::invokeMethod(
        _context.data(),
        [fn = std::move(fn), receiver, needs_receiver] {
            if (needs_receiver && !receiver) return;
            fn();
        },
        Qt::QueuedConnection);
}

void UiGate::close() {
    std::lock_guard lock(_mutex);
    _open = false;
}

AppController::AppController(Config config, QObject* parent)
    : QObject(parent), _config(std::make_shared<ConfigHolder>(std::move(config))),
      _gate(std::make_shared<UiGate>(this)) {
    qRegisterMetaType<kanvio::NewUnread>("kanvio::NewUnread");
    // Connected first, so the sound and the popup come before any window's own handling.
    connect(this, &AppController::newUnread, this, &AppController::_on_new_unread);
    // The callbacks hold the gate and the configuration, never `this`: a thread left
    // running past the join limit must find the gate closed, not a destroyed controller.
    QPointer<AppController> self(this);
    _poller = std::make_unique<BacklogPoller>(
        [holder = _config] { return holder->get(); },
        [gate = _gate, self](const NewUnread& update) {
            gate->post([self, update] {
                if (self) emit self->newUnread(update);
            });
        },
        [gate = _gate, self, holder = _config] {
            // Formatted here, on the pass's thread, with the interval current at this moment.
            const auto now = timeutil::now();
            const auto next = now + std::chrono::minutes(holder->settings().polling_interval());
            const QString last = QString::fromStdString(timeutil::local_hms(now));
            const QString next_text = QString::fromStdString(timeutil::local_hms(next));
            gate->post([self, last, next_text] {
                if (self) emit self->pollDone(last, next_text);
            });
        });
}

AppController::~AppController() {
    shutdown();
    _tray.reset();
}

void AppController::set_announcers(std::unique_ptr<platform::Sound> sound,
                                   std::unique_ptr<platform::Notifier> notifier) {
    _sound = std::move(sound);
    _notifier = std::move(notifier);
}

// Only genuinely new updates reach here, and only while desktop notifications are on: the
// pass decides both, so nothing is checked twice.
void AppController::_on_new_unread(const NewUnread& update) {
    if (_sound) _sound->play_information();
    if (!_notifier || !_notifier->available()) return;
    _notifier->show(platform::Notification{
        texts::notification_summary(QString::fromStdString(update.project_key)).toStdString(),
        texts::notification_body(QString::fromStdString(update.issue_key),
                                 QString::fromStdString(update.summary))
            .toStdString(),
        issue_address(update.space, update.domain, update.issue_key, update.comment_id)});
}

void AppController::setup_tray() { setup_tray(Tray::create()); }

void AppController::setup_tray(std::unique_ptr<Tray> tray) {
    if (!tray || _quitting) return;
    _tray = std::move(tray);
    connect(_tray.get(), &Tray::openRequested, this, &AppController::showWindowRequested);
    connect(_tray.get(), &Tray::checkRequested, this, &AppController::checkNowRequested);
    connect(_tray.get(), &Tray::quitRequested, this, &AppController::quit);
    connect(&_tray->icon(), &QSystemTrayIcon::messageClicked, this, [this] {
        if (_notifier) _notifier->balloon_clicked();
    });
    _tray->set_unread_count(_unread_count);
    _tray->show();
    // The hidden main window is no reason to end; only quit ends the program now.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void AppController::set_unread_count(int count) {
    _unread_count = count;
    if (_tray) _tray->set_unread_count(count);
}

void AppController::adopt(Config config) { _config->replace(std::move(config)); }

void AppController::save(const Settings& settings) {
    settings.save();
    _config->replace(settings.config());
}

void AppController::start_polling() {
    if (!settings().polling_paused()) _poller->start();
}

void AppController::restart_polling() {
    _poller->stop();
    if (settings().polling_paused()) return;
    _poller->start();
    _poller->trigger_now();
}

void AppController::quit() {
    if (_quitting) return;
    _quitting = true;
    emit quitting();
    shutdown();
    // Asks every window to close (a modal settings window included) and ends the event loop.
    QCoreApplication::quit();
}

bool AppController::shutdown() {
    if (_shut_down) return true;
    _shut_down = true;
    _gate->close();
    // The icon leaves the notification area now; the object itself goes with the controller,
    // since quit may come from its own menu, which is still at work when quit returns.
    if (_tray) _tray->hide();
    // The two groups stop at once and are joined one after the other; each has the limit.
    _workers.request_stop();
    const bool poller_joined = _poller->shutdown();
    const bool workers_joined = _workers.stop_and_join();
    if (!poller_joined || !workers_joined)
        log::Channel("poller").error("Some threads were still running at exit");
    return poller_joined && workers_joined;
}

} // namespace kanvio::ui
