/*
 * Listens to the status line and to the controller's health view, and appends what each then shows
 * to one log file.
 */
#include "app/dev/dev_ui_log.hpp"

#include <QAccessible>
#include <QSystemTrayIcon>
#include <fstream>

#include "app/app_controller.hpp"
#include "ui/main_window.hpp"
#include "ui/status_line.hpp"
#include "ui/tray.hpp"

namespace kanvio::ui {

namespace {

// Line breaks inside a text are replaced, so each record stays on one line for the reader.
void append(const std::string& file, const std::string& kind, QString text) {
    text.replace('\n', QStringLiteral(" | "));
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << kind << '\t' << text.toStdString() << '\n';
}

} // namespace

// Call it after the controller has connected its own handler to HealthView::changed: Qt runs
// direct connections in the order they were made, and an earlier one would read the old tooltip.
// Without a status line in the window, only the tray is logged. The tray is looked up at each
// change, as there may be none.
void log_ui_texts(const std::string& file, AppController& controller, BacklogApp& window) {
    if (auto* line = window.findChild<StatusLine*>(QStringLiteral("status_label")))
        QObject::connect(line, &StatusLine::textShown, line, [file, line] {
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(line))
                append(file, "status", iface->text(QAccessible::Name));
        });
    QObject::connect(&controller.health(), &HealthView::changed, &controller, [file, &controller] {
        // After the controller's own handler has set it.
        if (controller.tray() != nullptr) append(file, "tray", controller.tray()->icon().toolTip());
    });
}

} // namespace kanvio::ui
