#pragma once
// kanvio-dev's window on what a user reads, for black-box tests: every name the status line
// announces to screen readers and every tooltip of the tray icon, one line each.
#include <string>

namespace kanvio::ui {

class AppController;
class BacklogApp;

// Appends "status<TAB>name" each time the status line shows a new text, its name read back
// through its accessible interface as a screen reader would, and "tray<TAB>tooltip" (lines
// joined by " | ") for each change of the tray's tooltip. For the rest of the run.
void log_ui_texts(const std::string& file, AppController& controller, BacklogApp& window);

} // namespace kanvio::ui
