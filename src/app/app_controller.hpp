#pragma once
// The application controller: what outlives any window. It holds the current
// configuration, the poller and the adapter that brings the poller's callbacks to the UI
// thread, and the stoppable workers of the windows (pin lookup, authentication, version
// check). Windows are views that talk to it; quitting goes through it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/threads.hpp"
#include "core/config/settings.hpp"
#include "core/poll/announcer.hpp"
#include "core/poll/poller.hpp"
#include "platform/notifier.hpp"
#include "platform/sound.hpp"
#include "platform/toast_activation.hpp"
#include "ui/app_facade.hpp"
#include "ui/health_view.hpp"

namespace kanvio::ui {

class Tray;
class KeyWorker;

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

class AppController : public AppFacade {
    Q_OBJECT
public:
    // `config` may hold workspaces whose keys are pending (load_config(KeyLookup::Later)):
    // they are read on a worker after the window's first paint, and before every pass.
    // `poller_options` carry the poller's clock (kanvio-dev's short interval); the callbacks
    // are the controller's own.
    explicit AppController(Config config, PollerOptions poller_options = {}, QObject* parent = nullptr);
    // Shuts down (see shutdown).
    ~AppController() override;

    // The current configuration, the one copy the program edits; any thread.
    ConfigPtr config() const override { return _config->get(); }
    Settings settings() const override { return _config->settings(); }
    // Changes the current configuration, saves it and keeps it; throws what save_config
    // throws, and then keeps the current one. Emits configChanged. UI thread.
    void edit(const std::function<void(Settings&)>& change) override;
    // An authentication's result, applied to the current configuration (its workspaces and
    // projects only, whatever else changed while it ran); then the monitored projects are
    // cleared and polling restarts. Throws what the save or the store throws.
    void apply_authentication(const std::vector<Workspace>& workspaces, const Json& projects) override;

    BacklogPoller& poller() { return *_poller; }
    // The poller's policy lives here alone. Starts the loop unless polling is paused; the
    // loop's first step is a pass.
    void start_polling();
    // The monitoring switch: saves isPollingPaused (throws when it cannot; nothing changes
    // then), and stops polling, or starts it with exactly one pass at once.
    void set_monitoring(bool on) override;
    // One pass now, paused or not (check-now button, tray menu). False, and no pass, while
    // the system reports the network disconnected.
    bool check_now() override;
    // The machine woke from sleep: a pass a few seconds later (the network's time to come
    // up), or when the network returns if it is reported offline.
    void machine_woke();
    // The system's word on the network. Offline, passes ask nothing and the views say
    // "オフライン" (not a failure); back online, a pass follows within seconds.
    void set_offline(bool offline);
    bool offline() const override { return _offline->load(); }
    // After an authentication: stop; unless paused, start again (one pass at once).
    void restart_after_authentication() override;
    // The reset: stops the loop and every pass, joined (within the limit), for good.
    void stop_polling_for_good() override { _poller->shutdown(); }

    // Replaces the whole configuration without saving it (a view handing back one it saved).
    void adopt(Config config) override;

    // What start-up adds before the tray and the first pass, once the window was painted
    // (the notifier and the sound).
    void set_deferred_setup(std::function<void()> setup) { _deferred_setup = std::move(setup); }
    // Starts what the first paint of `window` must not wait for: the deferred set-up, the
    // tray, the first pass (whose thread reads the keys) or, while paused, the reading of
    // the keys on a worker, and then `after` (the window's version check). Runs once, just
    // after `window` was first painted.
    void start_after_first_paint(QWidget* window, std::function<void()> after) override;
    bool background_started() const { return _background_started; }

    // How new updates are announced: the sound, then the popup, for each of the first few
    // a pass files as new, and one sound and one summary popup for the rest of the pass
    // (BurstAnnouncer decides). Either may be null (nothing of that kind is played or shown).
    void set_announcers(std::unique_ptr<platform::Sound> sound, std::unique_ptr<platform::Notifier> notifier);

    // Installs the tray icon, unless `tray` is null (the desktop has none); the last step of
    // the main window's construction. From then on closing the main window only hides it.
    void setup_tray(std::unique_ptr<Tray> tray);
    void setup_tray();
    bool has_tray() const override { return _tray != nullptr; }
    Tray* tray() { return _tray.get(); }
    // The number of unread updates, for the tray's badge.
    void set_unread_count(int count) override;

    // The health of every space, from the passes' outcomes (app_controller_health.cpp).
    HealthView& health() override { return *_health; }
    // Opens an address a notification carried: the settings for health notifications, the
    // unread list for the summary of a burst, the browser for the rest.
    void open_notification(const std::string& address);
    // The address of the summary popup: opening it shows the unread list.
    static constexpr const char* UNREAD_ADDRESS = "kanvio:unread";
    // A popup's click as it reaches the program, also from outside it (Windows' toast
    // activator, days later or at a start by "-Embedding"): only the program's own addresses
    // are opened, once per click; anything else is logged without its secrets.
    void open_activation(const std::string& address);

    // Stops every thread and ends the event loop with `status`, closing every window. Safe
    // to call more than once.
    void quit(int status) override;
    using AppFacade::quit;
    // True from the start of quit on: windows close for good instead of hiding.
    bool is_quitting() const override { return _quitting; }
    // Stops the poller and the workers and joins them, each group within the join limit.
    // True when every thread was joined. Called by quit and the destructor; idempotent.
    bool shutdown();
    bool is_shut_down() const { return _shut_down; }

protected:
    void _spawn_worker(std::string name, QObject* receiver,
                       std::function<std::function<void()>(std::stop_token)> work) override;

private:
    void _on_new_unread(const kanvio::NewUnread& update);
    void _announce_summary(int count);
    // A pass for waking or the network, unless polling is paused or the network is away.
    void _pass_for(TriggerReason reason);
    void _start_background(const std::function<void()>& after);
    // No credential store can be reached while workspaces wait for their keys: the program
    // says so and ends, as it always has.
    void _on_key_store_unreachable(const QString& reason);
    PollerOptions _poller_options(const std::shared_ptr<PollClock>& clock);
    void _wire_health();
    void _show_health_in_tray();

    std::shared_ptr<ConfigHolder> _config; // shared with the poller's threads
    std::shared_ptr<UiGate> _gate;
    std::shared_ptr<std::mutex> _key_reading = std::make_shared<std::mutex>();
    // Reads pending keys for the passes, off their threads (app_controller.cpp).
    std::shared_ptr<KeyWorker> _key_worker;
    bool _background_started = false;
    std::function<void()> _deferred_setup;
    std::unique_ptr<BacklogPoller> _poller;
    ThreadGroup _workers;
    bool _shut_down = false;
    bool _quitting = false;
    std::unique_ptr<platform::Sound> _sound;
    std::unique_ptr<platform::Notifier> _notifier;
    std::unique_ptr<Tray> _tray;
    int _unread_count = 0;
    // Shared with the poller's threads, which read them on every pass.
    std::shared_ptr<BurstAnnouncer> _announcer = std::make_shared<BurstAnnouncer>();
    std::shared_ptr<std::atomic<bool>> _offline = std::make_shared<std::atomic<bool>>(false);
    HealthView* _health = nullptr; // a child, made before the poller
    platform::RepeatFilter _activations;
};

} // namespace kanvio::ui
