#include "ui/settings/interval.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

#include "ui/settings/style.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;

namespace {
constexpr int INTERVAL_CHOICES[] = {5, 10, 15, 20, 25, 30};
} // namespace

IntervalCard::IntervalCard(const Settings& saved, QWidget* parent) : SettingsCard(parent) {
    auto* interval_row = new QWidget(this);
    auto* row = new QHBoxLayout(interval_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString interval_text = QCoreApplication::translate("Settings", "間隔:");
    row->addWidget(st::label(interval_text, 12, theme::TEXT_SEC, interval_row));
    row->addSpacing(8);
    _interval = st::combo({theme::ACCENT, theme::ACCENT_DARK, theme::ACCENT_DARK, theme::ON_ACCENT, 12, 90},
                          interval_row);
    _interval->setObjectName("interval");
    _interval->setAccessibleName(interval_text);
    for (const int choice : INTERVAL_CHOICES)
        _interval->addItem(QString::number(choice), choice);
    _show(saved.polling_interval());
    connect(_interval, &QComboBox::activated, this, [this](int i) {
        _minutes = _interval->itemData(i).toInt();
        emit edited();
    });
    row->addWidget(_interval);
    row->addSpacing(8);
    row->addWidget(st::label(QCoreApplication::translate("Settings", "分\u3000（推奨: 15分）"), 12,
                             theme::TEXT_MUT, interval_row));
    row->addStretch(1);
    add(interval_row, 0, 4, {});
    add(st::label(
            QCoreApplication::translate("Settings", "※ 短い間隔は Backlog サーバーへの負荷が増加します"), 10,
            theme::TEXT_MUT, this),
        0, 0);
}

void IntervalCard::show_saved(const Settings& saved) {
    _show(saved.polling_interval());
}

void IntervalCard::_show(int minutes) {
    _minutes = minutes;
    const int index = _interval->findData(minutes);
    _interval->setCurrentIndex(index);
    // A hand-edited value that is not a choice is shown as it is and kept until one is chosen.
    if (index < 0) _interval->setPlaceholderText(QString::number(minutes));
}

} // namespace kanvio::ui
