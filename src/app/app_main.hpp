#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/poll/poller.hpp"
#include "platform/notifier.hpp"
#include "platform/session_end.hpp"
#include "platform/sound.hpp"

namespace kanvio::ui {

class AppController;
class BacklogApp;

// What kanvio-dev puts in place of the real thing (app/dev/); the shipped kanvio leaves every
// one empty, and links none of the stand-ins.
struct AppHooks {
    // Once the system's trust and proxy are in place: the transport's and the browser's seams.
    std::function<void()> install_seams;
    // The poller's clock and the doorbell's period.
    std::function<void(PollerOptions&)> poller;
    // The sound; empty: the system's.
    std::function<std::unique_ptr<platform::Sound>()> sound;
    // Where notifications go.
    std::function<void(platform::NotifierOptions&)> notifier;
    // Once the main window exists, before it shows.
    std::function<void(AppController&, BacklogApp&)> window_made;
};

// Logout, shutdown, `kill`, a closed terminal: the way of the tray's "終了", with the memo
// being typed saved; the session manager's own end (commitDataRequest) saves it too, since
// it may end the session without a quit of ours. Lives until the event loop has ended.
std::unique_ptr<platform::SessionEndWatch> watch_session_end(AppController& controller, BacklogApp& window);

// Windows: clicks on toasts from outside the program (the notification centre, a start by
// "-Embedding") reach `controller` while the returned object lives; null elsewhere.
std::shared_ptr<void> serve_toast_activator(AppController& controller);

// Start-up: instance lock, TLS trust, configuration, store, main window, event loop.
int run_app(int argc, char** argv, const AppHooks& hooks);

} // namespace kanvio::ui
