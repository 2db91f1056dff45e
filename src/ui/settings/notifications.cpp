#include "ui/settings/notifications.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

namespace st = settings_style;
using theme::css;

namespace {

QString radio_style() {
    return QString("QRadioButton { color: %1; spacing: 6px; background: transparent; }"
                   "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px;"
                   " border: 2px solid %2; background: %3; }"
                   "QRadioButton::indicator:hover { border-color: %4; }"
                   "QRadioButton::indicator:checked { width: 8px; height: 8px; border: 4px solid %5; }"
                   "QRadioButton::indicator:checked:hover { border-color: %4; }"
                   "QRadioButton:focus { color: %4; }")
        .arg(css(theme::TEXT_PRI), css(theme::TEXT_MUT), css(theme::CARD), css(theme::ACCENT_DARK),
             css(theme::ACCENT));
}

} // namespace

QString notify_label(NotifyTarget target) {
    for (const auto& entry : NOTIFY_LABELS)
        if (entry.value == target) return entry.text();
    return NOTIFY_LABELS[0].text();
}

NotificationsCard::NotificationsCard(const Settings& saved, QWidget* parent)
    : SettingsCard(parent), _group(new QButtonGroup(this)) {
    add(st::label(QCoreApplication::translate("Settings", "通知対象"), 12, theme::TEXT_SEC, this), 0, 6);

    auto* radios = new QWidget(this);
    auto* row = new QHBoxLayout(radios);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const auto configured = saved.notify_target();
    for (const auto& entry : NOTIFY_LABELS) {
        auto* radio = new QRadioButton(entry.text(), radios);
        radio->setObjectName(
            QString("notify_%1").arg(QString::fromUtf8(notify_target_text(entry.value).data())));
        radio->setAccessibleName(radio->text());
        radio->setFont(theme::F(12));
        radio->setStyleSheet(radio_style());
        radio->setCursor(Qt::PointingHandCursor);
        // A value the table does not know selects no button and is written back unchanged.
        radio->setChecked(configured == entry.value);
        _group->addButton(radio, static_cast<int>(entry.value));
        row->addWidget(radio);
    }
    add(radios, 0, 12);
    connect(_group, &QButtonGroup::buttonClicked, this, &NotificationsCard::edited);

    _desktop = make_switch(QCoreApplication::translate("Settings", "デスクトップ通知を有効にする"), this);
    _desktop->setObjectName("desktop_notif_switch");
    _desktop->setChecked(saved.desktop_notification());
    connect(_desktop, &QAbstractButton::clicked, this, &NotificationsCard::edited);
    add(_desktop, 0, 0);

    _quick = make_switch(texts::QUICK_NOTIFICATION_SWITCH, this);
    _quick->setObjectName("quick_notif_switch");
    _quick->setAccessibleDescription(texts::QUICK_NOTIFICATION_HINT);
    _quick->setChecked(saved.quick_notification());
    connect(_quick, &QAbstractButton::clicked, this, &NotificationsCard::edited);
    add(_quick, 8, 0);
    // Wraps: in one line it is wider than the window in either language.
    auto* quick_hint = st::label(texts::QUICK_NOTIFICATION_HINT, 10, theme::TEXT_MUT, this);
    quick_hint->setWordWrap(true);
    add(quick_hint, 2, 0);
}

std::optional<NotifyTarget> NotificationsCard::target() const {
    QAbstractButton* checked = _group->checkedButton();
    if (checked == nullptr) return std::nullopt;
    return static_cast<NotifyTarget>(_group->id(checked));
}

bool NotificationsCard::desktop_notification() const {
    return _desktop->isChecked();
}

bool NotificationsCard::quick_notification() const {
    return _quick->isChecked();
}

void NotificationsCard::show_saved(const Settings& saved) {
    const QSignalBlocker quiet_group(_group);
    const auto target = saved.notify_target();
    // A value the buttons do not know selects none, as at opening.
    _group->setExclusive(false);
    for (QAbstractButton* b : _group->buttons())
        b->setChecked(target && _group->id(b) == static_cast<int>(*target));
    _group->setExclusive(true);
    _desktop->setChecked(saved.desktop_notification());
    _quick->setChecked(saved.quick_notification());
}

} // namespace kanvio::ui
