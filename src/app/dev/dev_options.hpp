#pragma once
// kanvio-dev's command line: the transport's override and the stand-ins that black-box tests
// read back. Linked into kanvio-dev only.
#include <string>

#include "app/app_main.hpp"

namespace kanvio::ui {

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

// Exits with status 2 and a usage line on a bad option.
DevOptions parse_dev_options(int argc, char** argv);
// The hooks that put `dev`'s stand-ins in place.
AppHooks dev_hooks(const DevOptions& dev);

} // namespace kanvio::ui
