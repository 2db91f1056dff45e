// The start-at-login switch: the entry file is the setting, so the switch always shows
// whether the file exists.
#include <QSignalBlocker>

#include "platform/autostart.hpp"
#include "ui/dialogs.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/texts.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

void SettingsWindow::_on_startup_toggle(bool on) {
    try {
        if (on)
            platform::create_autostart_entry();
        else
            platform::delete_autostart_entry();
    } catch (const std::exception& e) {
        dialogs().error(this, texts::TITLE_ERROR, texts::autostart_failed(QString::fromUtf8(e.what())));
        const QSignalBlocker quiet(_startup_switch);
        _startup_switch->setChecked(platform::autostart_exists());
    }
}

} // namespace kanvio::ui
