#pragma once
// The notifications card: whom to notify of what, desktop notifications, and the minute's
// check for news.
#include <QCoreApplication>
#include <QString>
#include <array>
#include <optional>

#include "core/config/settings.hpp"
#include "ui/settings/card.hpp"

class QButtonGroup;

namespace kanvio::ui {

// The notify targets as the window names them, in the order of the radio buttons and the
// per-project drop-downs. The controls carry the value, never the shown label.
struct NotifyLabel {
    NotifyTarget value;
    const char* label; // a source text of the context "Settings"
    QString text() const { return QCoreApplication::translate("Settings", label); }
};
inline constexpr std::array<NotifyLabel, 3> NOTIFY_LABELS{{
    {NotifyTarget::All, QT_TRANSLATE_NOOP("Settings", "全て")},
    {NotifyTarget::Assigned, QT_TRANSLATE_NOOP("Settings", "自分が担当")},
    {NotifyTarget::Notified, QT_TRANSLATE_NOOP("Settings", "自分に通知")},
}};
QString notify_label(NotifyTarget target);

class NotificationsCard : public SettingsCard {
    Q_OBJECT
public:
    NotificationsCard(const Settings& saved, QWidget* parent);

    // What the controls show. No target when no button is checked (the file holds a value
    // the buttons do not know).
    std::optional<NotifyTarget> target() const;
    bool desktop_notification() const;
    bool quick_notification() const;
    // The controls show `saved` again, without a signal.
    void show_saved(const Settings& saved);

signals:
    // The user changed one of the controls.
    void edited();

private:
    QButtonGroup* _group;
    widgets::ToggleSwitch* _desktop;
    widgets::ToggleSwitch* _quick;
};

} // namespace kanvio::ui
