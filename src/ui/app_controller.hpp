#pragma once
// The application controller: what outlives any window. It holds the current
// configuration, the poller and the adapter that brings the poller's callbacks to the UI
// thread, and the stoppable workers of the windows (pin lookup, authentication, version
// check). Windows are views that talk to it; quitting goes through it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/poller.hpp"
#include "core/settings.hpp"
#include "core/threads.hpp"
#include "platform/notifier.hpp"
#include "platform/sound.hpp"

namespace kanvio::ui {

class Tray;

// Posts work to the UI thread for as long as it is open. Poller and worker threads hold
// it; the controller closes it when it shuts down, so nothing reaches the UI afterwards.
class UiGate {
public:
    explicit UiGate(QObject* context) : _context(context) {}
    // Runs `fn` on the UI thread, later, if the gate is still open and `receiver` (when
    // given) still exists then.
    void post(std::function<void()> fn, QPointer<QObject> receiver = {}, bool needs_receiver = false);
    void close();

private:
    std::mutex _mutex;
    QPointer<QObject> _context;
    bool _open = true;
};

class AppController : public QObject {
    Q_OBJECT
public:
    // `poller_options` reach the poller (kanvio-dev's short interval); callbacks are the controller's.
    explicit AppController(Config config, PollerOptions poller_options = {}, QObject* parent = nullptr);
    // Shuts down (see shutdown).
    ~AppController() override;

    // The current configuration; any thread.
    ConfigPtr config() const { return _config->get(); }
    Settings settings() const { return _config->settings(); }
    // Adopts a configuration handed back by the settings window (already saved there).
    void adopt(Config config);
    // Saves the whole configuration and adopts it; throws what save_config throws, and
    // then keeps the current one.
    void save(const Settings& settings);

    BacklogPoller& poller() { return *_poller; }
    // Starts the loop unless polling is paused.
    void start_polling();
    // After workspaces were saved: stop; unless paused, start and check now.
    void restart_polling();

    // Runs `work` on a stoppable worker thread named `name` and hands its result to
    // `done` on the UI thread, unless `receiver` is gone or the controller shuts down by
    // then. `work` must not throw (it reports failures in its result); it runs off the UI
    // thread and never touches a widget.
    template <class Result>
    void run_worker(std::string name, QObject* receiver, std::function<Result(std::stop_token)> work,
                    std::function<void(Result)> done) {
        QPointer<QObject> guard(receiver);
        _workers.spawn(std::move(name), [gate = _gate, guard, work = std::move(work),
                                         done = std::move(done)](std::stop_token stop) {
            auto result = std::make_shared<Result>(work(stop));
            if (stop.stop_requested()) return;
            gate->post([done, result] { done(std::move(*result)); }, guard, true);
        });
    }

    // How new updates are announced: the sound, then the popup, for each one the pass files
    // as new. Either may be null (nothing of that kind is played or shown).
    void set_announcers(std::unique_ptr<platform::Sound> sound, std::unique_ptr<platform::Notifier> notifier);

    // Installs the tray icon, unless `tray` is null (the desktop has none); the last step of
    // the main window's construction. From then on closing the main window only hides it.
    void setup_tray(std::unique_ptr<Tray> tray);
    void setup_tray();
    bool has_tray() const { return _tray != nullptr; }
    Tray* tray() { return _tray.get(); }
    // The number of unread updates, for the tray's badge.
    void set_unread_count(int count);

    // Stops every thread and ends the event loop, closing every window. Safe to call more
    // than once.
    void quit();
    // True from the start of quit on: windows close for good instead of hiding.
    bool is_quitting() const { return _quitting; }
    // Stops the poller and the workers and joins them, each group within the join limit.
    // True when every thread was joined. Called by quit and the destructor; idempotent.
    bool shutdown();
    bool is_shut_down() const { return _shut_down; }

signals:
    // On the UI thread, in the order the pass found them.
    void newUnread(const kanvio::NewUnread& update);
    // On the UI thread after every pass: the time of the check and of the next one
    // (local "HH:MM:SS"), taken when the pass ended.
    void pollDone(const QString& last_check, const QString& next_check);
    // Before the event loop is asked to end: windows close, the tray icon goes.
    void quitting();
    // The tray menu's "開く" (or a click on the icon) and "今すぐ確認".
    void showWindowRequested();
    void checkNowRequested();

private:
    void _on_new_unread(const kanvio::NewUnread& update);

    std::shared_ptr<ConfigHolder> _config; // shared with the poller's threads
    std::shared_ptr<UiGate> _gate;
    std::unique_ptr<BacklogPoller> _poller;
    ThreadGroup _workers;
    bool _shut_down = false;
    bool _quitting = false;
    std::unique_ptr<platform::Sound> _sound;
    std::unique_ptr<platform::Notifier> _notifier;
    std::unique_ptr<Tray> _tray;
    int _unread_count = 0;
};

} // namespace kanvio::ui
