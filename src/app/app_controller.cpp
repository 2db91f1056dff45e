#include "app/app_controller.hpp"
#include "app/startup_trace.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <condition_variable>

#include "core/base/error.hpp"
#include "core/base/log.hpp"
#include "core/base/timeutil.hpp"
#include "core/config/issue_address.hpp"
#include "core/service/proxy.hpp"
#include "core/store/db.hpp"
#include "ui/dialogs.hpp"
#include "ui/local_dates.hpp"
#include "ui/texts.hpp"
#include "ui/tray.hpp"

namespace kanvio::ui {

namespace {

// Reads the keys the configuration waits for and fills them in. The reason when no
// credential store can be reached at all; nothing otherwise (keys still locked stay pending).
std::optional<std::string> read_keys_into(ConfigHolder& holder, std::mutex& reading) {
    std::lock_guard lock(reading); // one unlock prompt at a time
    const ConfigPtr current = holder.get();
    if (!has_pending_keys(*current)) return std::nullopt;
    std::map<std::string, std::string> keys;
    try {
        keys = read_pending_keys(*current);
    } catch (const Error& e) {
        if (e.category() == ErrorCategory::CredentialStore) return std::string(e.what());
        throw;
    }
    // Into the configuration as it is now, not the one read above: the user may have
    // changed something meanwhile.
    if (!keys.empty()) holder.update([&keys](Config& c) { fill_pending_keys(c, keys); });
    return std::nullopt;
}

// Reads the keys on a worker or a pass's thread. It holds what it uses, never the
// controller, since a keyring prompt may keep it past the controller's life.
void read_keys_in_background(const std::shared_ptr<ConfigHolder>& holder,
                             const std::shared_ptr<std::mutex>& reading, const std::shared_ptr<UiGate>& gate,
                             QPointer<AppController> self, void (AppController::*report)(const QString&)) {
    try {
        if (auto reason = read_keys_into(*holder, *reading))
            gate->post([self, report, text = QString::fromStdString(*reason)] {
                if (self) (self.data()->*report)(text);
            });
    } catch (const std::exception& e) {
        log::Channel("config").error(std::string("Reading the API keys failed: ") + e.what());
    }
}

// How long a pass waits for the keys it needs before it goes on without them (their spaces
// are reported unreadable, and a pass follows once they come).
constexpr std::chrono::seconds KEY_WAIT{10};

// Calls `fn` once, on the UI thread's next turn after `window` was first painted (or after
// a few seconds, should no paint come).
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, QObject* context, std::function<void()> fn)
        : QObject(window), _context(context), _fn(std::move(fn)) {
        window->installEventFilter(this);
        QTimer::singleShot(std::chrono::seconds(3), this, [this] { fire(); });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            startup_trace::mark("first-paint");
            fire();
        }
        return false;
    }

private:
    void fire() {
        if (!_fn) return;
        // Queued: the paint is drawn and shown first.
        if (_context) QTimer::singleShot(0, _context.data(), std::move(_fn));
        _fn = nullptr;
        deleteLater();
    }
    QPointer<QObject> _context;
    std::function<void()> _fn;
};

} // namespace

// Reads pending keys on a thread of its own for the passes: the keyring may show an unlock
// prompt, a call no stop can end, so no pass thread makes it. One reading at a time.
class KeyWorker {
public:
    // Starts `read` unless a reading runs, then waits for the reading to end: at most
    // `limit`, and not past `stop`. True when it ended in time. A reading that ends later
    // calls `late` afterwards.
    bool run_and_wait(std::function<void()> read, std::function<void()> late, std::chrono::milliseconds limit,
                      std::stop_token stop) {
        std::unique_lock lock(_state->mutex);
        if (!_state->busy) {
            _state->busy = true;
            _state->late = false;
            // The thread holds the shared state, never this object: it may outlive it.
            _threads.spawn("KanvioKeys",
                           [state = _state, read = std::move(read), late = std::move(late)](std::stop_token) {
                               read();
                               bool call_late = false;
                               {
                                   std::lock_guard l(state->mutex);
                                   state->busy = false;
                                   call_late = state->late;
                               }
                               state->ended.notify_all();
                               if (call_late) late();
                           });
        }
        const bool ended = _state->ended.wait_for(lock, stop, limit, [this] { return !_state->busy; });
        if (!ended && !stop.stop_requested()) _state->late = true;
        return ended;
    }
    bool stop_and_join() { return _threads.stop_and_join(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool busy = false;
        bool late = false; // a pass went on without the reading
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
    ThreadGroup _threads;
};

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

AppController::AppController(Config config, PollerOptions poller_options, QObject* parent)
    : AppFacade(parent), _config(std::make_shared<ConfigHolder>(std::move(config))),
      _gate(std::make_shared<UiGate>(this)), _health(new HealthView(this)) {
    qRegisterMetaType<kanvio::NewUnread>("kanvio::NewUnread");
    _wire_health();
    // The callbacks hold the gate and the configuration, never `this`: a thread left
    // running past the join limit must find the gate closed, not a destroyed controller.
    QPointer<AppController> self(this);
    // kanvio-dev's short interval, else the system's.
    const std::shared_ptr<PollClock> clock =
        poller_options.clock ? poller_options.clock : system_poll_clock();
    PollerOptions options = _poller_options(clock);
    options.clock = clock;
    // Keys a locked keyring kept back are asked for again before every pass, so a space
    // works as soon as the keyring is unlocked. The pass waits for them outside the poll
    // lock, a while at most: a reading that ends later brings a pass of its own.
    _key_worker = std::make_shared<KeyWorker>();
    options.before_pass = [holder = _config, gate = _gate, reading = _key_reading, self, keys = _key_worker] {
        if (!has_pending_keys(*holder->get())) return;
        const ConfigPtr before = holder->get();
        keys->run_and_wait(
            [holder, reading, gate, self] {
                read_keys_in_background(holder, reading, gate, self,
                                        &AppController::_on_key_store_unreachable);
            },
            [holder, gate, self, before] {
                if (holder->get() == before) return; // nothing came
                gate->post([self] {
                    if (self) self->check_now();
                });
            },
            KEY_WAIT, current_stop_token());
        startup_trace::mark("keys");
    };
    // The doorbell: a minute unless kanvio-dev or a test asks for another period. Its turns
    // end like a pass for the announcer: what went past the first few is summed up.
    options.doorbell_period = poller_options.doorbell_period.value_or(DOORBELL_PERIOD);
    options.on_turns_done = [gate = _gate, self, announcer = _announcer] {
        const int rest = announcer->end_pass();
        gate->post([self, rest] {
            if (!self) return;
            if (rest > 0) self->_announce_summary(rest);
            emit self->turnsDone();
        });
    };
    // Offline, a pass would only spend requests that must fail.
    options.may_pass = [offline = _offline] { return !offline->load(); };
    _poller = std::make_unique<BacklogPoller>(
        [holder = _config] { return holder->get(); },
        [gate = _gate, self, announcer = _announcer](const NewUnread& update) {
            // Decided here, in the pass's order; the UI thread only shows.
            const bool alone = announcer->take();
            gate->post([self, update, alone] {
                if (!self) return;
                // The sound and the popup come before any window's own handling.
                if (alone) self->_on_new_unread(update);
                emit self->newUnread(update);
            });
        },
        [gate = _gate, self, holder = _config, clock, announcer = _announcer] {
            startup_trace::mark("pass");
            const int rest = announcer->end_pass();
            // Formatted here, on the pass's thread, with the interval current at this moment.
            const auto now = timeutil::now();
            const auto next =
                now + clock->loop_wait(std::chrono::minutes(holder->settings().polling_interval()));
            const QString last = ui::local_dates::clock_time_seconds(now);
            const QString next_text = ui::local_dates::clock_time_seconds(next);
            gate->post([self, last, next_text, rest] {
                if (!self) return;
                if (rest > 0) self->_announce_summary(rest);
                emit self->pollDone(last, next_text);
            });
        },
        std::move(options));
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
        issue_address(update.space, update.domain, update.issue_key, update.comment_id),
        texts::OPEN_IN_BACKLOG});
}

// One sound and one popup for every update of the pass beyond the first few; the unread list
// and the tray's badge hold them all.
void AppController::_announce_summary(int count) {
    if (_sound) _sound->play_information();
    if (!_notifier || !_notifier->available()) return;
    _notifier->show(platform::Notification{texts::burst_summary(count).toStdString(),
                                           std::string(texts::BURST_BODY), UNREAD_ADDRESS,
                                           std::string(texts::BURST_ACTION)});
}

void AppController::setup_tray() {
    setup_tray(Tray::create());
}

void AppController::setup_tray(std::unique_ptr<Tray> tray) {
    if (!tray || _quitting) return;
    _tray = std::move(tray);
    connect(_tray.get(), &Tray::openRequested, this, &AppController::showWindowRequested);
    connect(_tray.get(), &Tray::checkRequested, this, &AppController::checkNowRequested);
    connect(_tray.get(), &Tray::quitRequested, this, [this] { quit(); });
    connect(&_tray->icon(), &QSystemTrayIcon::messageClicked, this, [this] {
        if (_notifier) _notifier->balloon_clicked();
    });
    _tray->set_unread_count(_unread_count);
    _show_health_in_tray();
    _tray->show();
    // The hidden main window is no reason to end; only quit ends the program now.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void AppController::set_unread_count(int count) {
    _unread_count = count;
    if (_tray) _tray->set_unread_count(count);
}

void AppController::edit(const std::function<void(Settings&)>& change) {
    _config->update([&change](Config& c) {
        Settings s(std::move(c));
        change(s);
        s.save(); // a failure leaves the current configuration as it was
        c = s.config();
    });
    _poller->settings_changed();
    emit configChanged();
}

void AppController::apply_authentication(const std::vector<Workspace>& workspaces, const Json& projects) {
    edit([&](Settings& s) {
        s.set_workspaces(workspaces);
        s.set_all_projects(projects);
    });
    db::clear_projects();
    emit authenticationApplied();
    restart_after_authentication();
}

void AppController::start_polling() {
    if (settings().polling_paused()) return;
    _poller->start();
}

void AppController::set_monitoring(bool on) {
    edit([on](Settings& s) { s.set_polling_paused(!on); });
    if (!on) {
        _poller->stop();
        emit pollingStopped();
        return;
    }
    // The loop's first step is the pass: no extra trigger, or two passes would run.
    _poller->start();
    emit pollingStarted();
}

bool AppController::check_now() {
    if (offline()) return false;
    _poller->trigger_now();
    return true;
}

void AppController::machine_woke() {
    if (_quitting) return;
    log::Channel("poller").info("The machine woke from sleep");
    http::forget_proxies(); // it may have woken on another network, with another proxy
    // Long enough for the network to come back, well within ten seconds.
    QTimer::singleShot(std::chrono::seconds(3), this, [this] { _pass_for(TriggerReason::Wake); });
}

void AppController::set_offline(bool offline) {
    if (_offline->exchange(offline) == offline) return;
    _health->set_offline(offline);
    emit offlineChanged(offline);
    // A moment for name lookups and routes to settle after the link is up. The network that
    // came back may be another one, with another proxy.
    if (!offline) http::forget_proxies();
    if (!offline)
        QTimer::singleShot(std::chrono::seconds(2), this, [this] { _pass_for(TriggerReason::Network); });
}

void AppController::_pass_for(TriggerReason reason) {
    // Offline: the network's return brings the pass. Paused: no pass at all, as before.
    if (_quitting || offline() || settings().polling_paused()) return;
    // A deadline of the loop that passed while the machine slept fires now too; the poller
    // runs one of the two (the other finds a pass just ended).
    _poller->wake_up();
    _poller->trigger_now(reason);
}

void AppController::restart_after_authentication() {
    if (settings().polling_paused()) {
        _poller->stop();
        emit pollingStopped();
        return;
    }
    // A pass under way asks with the old keys: it ends, and the new loop's pass follows.
    _poller->restart();
    emit pollingStarted();
}

void AppController::_on_key_store_unreachable(const QString& reason) {
    if (_quitting) return;
    log::Channel("config").error("No credential store can be reached: " + reason.toStdString());
    dialogs().error(nullptr, texts::TITLE_ERROR, texts::credential_store_unreadable(reason));
    quit(1);
}

void AppController::adopt(Config config) {
    _config->replace(std::move(config));
}

void AppController::start_after_first_paint(QWidget* window, std::function<void()> after) {
    new FirstPaintWatch(window, this, [this, after = std::move(after)] { _start_background(after); });
}

void AppController::_start_background(const std::function<void()>& after) {
    if (_background_started || _quitting) return;
    _background_started = true;
    startup_trace::mark("after-paint");
    if (_deferred_setup) _deferred_setup();
    if (!_tray) setup_tray();
    startup_trace::mark("tray");
    if (!settings().polling_paused()) {
        start_polling(); // the pass's thread reads the keys first
        startup_trace::mark("polling-started");
    } else if (has_pending_keys(*config())) {
        // Paused: the keys are still wanted (the settings window, a pin by key).
        QPointer<AppController> self(this);
        _workers.spawn("KanvioKeys", [holder = _config, reading = _key_reading, gate = _gate,
                                      self](std::stop_token) {
            read_keys_in_background(holder, reading, gate, self, &AppController::_on_key_store_unreachable);
        });
    }
    if (after) after();
    startup_trace::mark("rest-of-list-version-check");
}

void AppController::_spawn_worker(std::string name, QObject* receiver,
                                  std::function<std::function<void()>(std::stop_token)> work) {
    QPointer<QObject> guard(receiver);
    _workers.spawn(std::move(name), [gate = _gate, guard, work = std::move(work)](std::stop_token stop) {
        auto then = work(stop);
        if (stop.stop_requested()) return;
        gate->post(std::move(then), guard, true);
    });
}

void AppController::quit(int status) {
    if (_quitting) return;
    _quitting = true;
    emit quitting();
    shutdown();
    // Asks every window to close (a modal settings window included) and ends the event loop.
    if (status == 0)
        QCoreApplication::quit();
    else
        QCoreApplication::exit(status);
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
    const bool key_worker_joined = _key_worker->stop_and_join();
    const bool workers_joined = _workers.stop_and_join() && key_worker_joined;
    if (!poller_joined || !workers_joined)
        log::Channel("poller").error("Some threads were still running at exit");
    return poller_joined && workers_joined;
}

} // namespace kanvio::ui
