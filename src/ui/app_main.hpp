#pragma once
#include <memory>
#include <string>

#include "platform/session_end.hpp"

namespace kanvio::ui {

class AppController;
class BacklogApp;

// What kanvio-dev may set; the shipped kanvio always passes the defaults.
struct DevOptions {
    std::string connect_to; // "HOST:PORT", empty for none
    std::string ca_file;    // an extra CA bundle, empty for none
    std::string open_log;   // addresses are appended here instead of opening a browser
    std::string sound_log;  // each sound is a line here instead of a sound
    std::string notify_bus; // the D-Bus address for notifications, empty for the session bus
    std::string ui_log;     // the status line's and the tray tooltip's texts are appended here
    int poll_interval_ms = 0; // long runs: passes this often, pacing pauses no longer; 0: as configured
    int doorbell_ms = 0;      // the doorbell's period; 0: the shipped minute
};

DevOptions parse_dev_options(int argc, char** argv);

// Logout, shutdown, `kill`, a closed terminal: the way of the tray's "終了", with the memo
// being typed saved; the session manager's own end (commitDataRequest) saves it too, since
// it may end the session without a quit of ours. Lives until the event loop has ended.
std::unique_ptr<platform::SessionEndWatch> watch_session_end(AppController& controller, BacklogApp& window);

// Start-up: instance lock, TLS trust, configuration, store, main window, event loop.
int run_app(int argc, char** argv, const DevOptions& dev);

} // namespace kanvio::ui
