#pragma once
// What the windows may ask of the application, and what it tells them. The application's
// controller (app/app_controller.hpp) is the one implementation; the windows know only this
// face, so the ui layer never depends on the composition above it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/config/settings.hpp"
#include "core/poll/poller.hpp"
#include "ui/health_view.hpp"

namespace kanvio::ui {

class AppFacade : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current configuration, the one copy the program edits; any thread.
    virtual ConfigPtr config() const = 0;
    virtual Settings settings() const = 0;
    // Changes the current configuration, saves it and keeps it; throws what save_config
    // throws, and then keeps the current one. Emits configChanged. UI thread.
    virtual void edit(const std::function<void(Settings&)>& change) = 0;
    // Replaces the whole configuration without saving it (a view handing back one it saved).
    virtual void adopt(Config config) = 0;
    // An authentication's result, applied to the current configuration (its workspaces and
    // projects only, whatever else changed while it ran); then the monitored projects are
    // cleared and polling restarts. Throws what the save or the store throws.
    virtual void apply_authentication(const std::vector<Workspace>& workspaces, const Json& projects) = 0;
    // After an authentication: stop; unless paused, start again (one pass at once).
    virtual void restart_after_authentication() = 0;

    // The monitoring switch: saves isPollingPaused (throws when it cannot; nothing changes
    // then), and stops polling, or starts it with exactly one pass at once.
    virtual void set_monitoring(bool on) = 0;
    // One pass now, paused or not. False, and no pass, while the network is reported away.
    virtual bool check_now() = 0;
    virtual bool offline() const = 0;
    // The reset: stops the loop and every pass, joined (within the limit), for good.
    virtual void stop_polling_for_good() = 0;

    // Starts what the first paint of `window` must not wait for, then `after`. Runs once.
    virtual void start_after_first_paint(QWidget* window, std::function<void()> after) = 0;
    virtual bool has_tray() const = 0;
    // The number of unread updates, for the tray's badge.
    virtual void set_unread_count(int count) = 0;
    // The health of every space, from the passes' outcomes.
    virtual HealthView& health() = 0;

    // Stops every thread and ends the event loop with `status`, closing every window. Safe
    // to call more than once.
    virtual void quit(int status) = 0;
    void quit() { quit(0); }
    // True from the start of quit on: windows close for good instead of hiding.
    virtual bool is_quitting() const = 0;

    // Runs `work` on a stoppable worker thread named `name` and hands its result to
    // `done` on the UI thread, unless `receiver` is gone or the application shuts down by
    // then. `work` must not throw (it reports failures in its result); it runs off the UI
    // thread and never touches a widget.
    template <class Result>
    void run_worker(std::string name, QObject* receiver, std::function<Result(std::stop_token)> work,
                    std::function<void(Result)> done) {
        _spawn_worker(std::move(name), receiver,
                      [work = std::move(work), done = std::move(done)](std::stop_token stop) {
                          auto result = std::make_shared<Result>(work(stop));
                          return std::function<void()>([done, result] { done(std::move(*result)); });
                      });
    }

signals:
    // On the UI thread, in the order the pass found them.
    void newUnread(const kanvio::NewUnread& update);
    // On the UI thread after every pass: the time of the check and of the next one
    // (local "HH:MM:SS"), taken when the pass ended.
    void pollDone(const QString& last_check, const QString& next_check);
    // After the doorbell's turns (or its news of a space's health): the lists and the status
    // line may have changed; the time of the next pass has not.
    void turnsDone();
    // Before the event loop is asked to end: windows close, the tray icon goes.
    void quitting();
    // The tray menu's "開く" (or a click on the icon) and "今すぐ確認".
    void showWindowRequested();
    // The summary popup of a burst was clicked: the main window on its unread list.
    void unreadListRequested();
    // The system reported the network disconnected (true) or back (false).
    void offlineChanged(bool offline);
    void checkNowRequested();
    // After every change of the configuration made through edit (the views re-read it).
    void configChanged();
    // After an authentication's result was applied and saved.
    void authenticationApplied();
    // Polling was (re)started with a pass at once, or stopped (the status line follows).
    void pollingStarted();
    void pollingStopped();

protected:
    // Runs `work` on a worker thread; the function it returns runs on the UI thread, unless
    // the worker was stopped, `receiver` is gone or the application shut down by then.
    virtual void _spawn_worker(std::string name, QObject* receiver,
                               std::function<std::function<void()>(std::stop_token)> work) = 0;
};

} // namespace kanvio::ui
