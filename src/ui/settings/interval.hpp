#pragma once
// The interval card: how many minutes between two passes.
#include "core/config/settings.hpp"
#include "ui/settings/card.hpp"

class QComboBox;

namespace kanvio::ui {

class IntervalCard : public SettingsCard {
    Q_OBJECT
public:
    IntervalCard(const Settings& saved, QWidget* parent);

    // The minutes shown: a choice, or the saved value that is none.
    int minutes() const { return _minutes; }
    // The control shows `saved` again, without a signal.
    void show_saved(const Settings& saved);

signals:
    // The user chose an interval.
    void edited();

private:
    void _show(int minutes);

    QComboBox* _interval;
    int _minutes = 0;
};

} // namespace kanvio::ui
