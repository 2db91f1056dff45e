#include "ui/dev_ui_log.hpp"

#include <QAccessible>
#include <QSystemTrayIcon>
#include <fstream>

#include "ui/app_controller.hpp"
#include "ui/tray.hpp"

namespace kanvio::ui {

namespace {

std::string g_file;
QAccessible::UpdateHandler g_next = nullptr;

void append(const std::string& kind, QString text) {
    text.replace('\n', QStringLiteral(" | "));
    std::ofstream out(g_file, std::ios::app | std::ios::binary);
    out << kind << '\t' << text.toStdString() << '\n';
}

void on_accessibility_update(QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged && event->object() != nullptr &&
        event->object()->objectName() == QLatin1String("status_label")) {
        if (QAccessibleInterface* iface = event->accessibleInterface())
            append("status", iface->text(QAccessible::Name));
    }
    // Screen readers still get every event: it goes on to what handled it before (the
    // platform's bridge when that is nothing).
    QAccessible::installUpdateHandler(g_next);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(on_accessibility_update);
}

} // namespace

void log_ui_texts(const std::string& file, AppController& controller) {
    g_file = file;
    g_next = QAccessible::installUpdateHandler(on_accessibility_update);
    QObject::connect(&controller.health(), &HealthView::changed, &controller, [&controller] {
        // After the controller's own handler has set it.
        if (controller.tray() != nullptr) append("tray", controller.tray()->icon().toolTip());
    });
}

} // namespace kanvio::ui
