#pragma once
#include <string>

namespace kanvio::ui {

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

// Start-up: instance lock, TLS trust, configuration, store, main window, event loop.
int run_app(int argc, char** argv, const DevOptions& dev);

} // namespace kanvio::ui
