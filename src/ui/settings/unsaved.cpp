// A settings change that could not be saved is not kept quietly: the window says so and its
// controls show the values that are saved.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QSignalBlocker>

#include "ui/app_facade.hpp"
#include "ui/dialogs.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/texts.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

void SettingsWindow::_show_saved_values() {
    const Settings s = _app.settings();
    const QSignalBlocker quiet_group(_notify_group);
    const auto target = s.notify_target();
    // A value the buttons do not know selects none, as at opening.
    _notify_group->setExclusive(false);
    for (QAbstractButton* b : _notify_group->buttons())
        b->setChecked(target && _notify_group->id(b) == static_cast<int>(*target));
    _notify_group->setExclusive(true);
    _desktop_notif_switch->setChecked(s.desktop_notification());
    _unread_memo_switch->setChecked(s.unread_memo_mode());
    _quick_notif_switch->setChecked(s.quick_notification());
    _sort_order->setCurrentIndex(s.sort_order() == SortOrder::NewestFirst ? 0 : 1);
    _interval_var = QString::number(s.polling_interval());
    const int index = _interval->findText(_interval_var);
    _interval->setCurrentIndex(index);
    if (index < 0) _interval->setPlaceholderText(_interval_var);
}

void SettingsWindow::_tell_unsaved(const std::string& reason) {
    dialogs().error(this, texts::TITLE_ERROR, texts::config_unsaved(QString::fromStdString(reason)));
}

} // namespace kanvio::ui
