#pragma once
// kanvio-dev's window on what a user reads, for black-box tests: every name the status line
// announces to screen readers and every tooltip of the tray icon, one line each.
#include <string>

namespace kanvio::ui {

class AppController;

// Appends "status<TAB>text" for each name the status line announces (read back through its
// accessible interface, as a screen reader would) and "tray<TAB>tooltip" (lines joined by
// " | ") for each change of the tray's tooltip. For the rest of the run.
void log_ui_texts(const std::string& file, AppController& controller);

} // namespace kanvio::ui
