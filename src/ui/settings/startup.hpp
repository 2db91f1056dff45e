#pragma once
// The display and start-up card: the order of the lists, the memo field of the unread tab,
// and starting at login.
#include "core/config/settings.hpp"
#include "ui/settings/card.hpp"

class QComboBox;

namespace kanvio::ui {

class StartupCard : public SettingsCard {
    Q_OBJECT
public:
    StartupCard(const Settings& saved, QWidget* parent);

    // What the controls show; anything but newest-first shows as oldest-first and is saved
    // as such.
    SortOrder sort_order() const;
    bool unread_memo_mode() const;
    // The controls show `saved` again, without a signal.
    void show_saved(const Settings& saved);

signals:
    // The user changed the order or the memo switch (the login switch saves itself).
    void edited();

private:
    // The entry file is the setting, so the switch always shows whether the file exists.
    void _on_startup_toggle(bool on);

    QComboBox* _sort_order;
    widgets::ToggleSwitch* _unread_memo;
    widgets::ToggleSwitch* _startup;
};

} // namespace kanvio::ui
