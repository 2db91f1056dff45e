#pragma once
// The settings window: modal over the main window, no save button; every control takes
// effect at once. It reads and writes the controller's configuration, the program's one
// copy: it keeps none of its own.
//
// The window's parts live in files of their own: the layout and the instant save here,
// the workspace rows and their authentication in workspaces.cpp, the monitored projects in
// projects.cpp, the login switch in autostart_switch.cpp and the reset in reset.cpp.
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/settings.hpp"

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kanvio::ui {

class AppFacade;
namespace widgets {
class ToggleSwitch;
}
struct AuthJob;
struct AuthOutcome;

// The notify targets as the window names them, in the order of the radio buttons and the
// per-project drop-downs.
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
// The value of a label; All for a label the table does not hold.
NotifyTarget NOTIFY_REVERSE(const QString& label);

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(AppFacade& app, QWidget* parent);
    ~SettingsWindow() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Layout.
    void _build();
    void _section(QVBoxLayout* body, const QString& text);
    QVBoxLayout* _card(QVBoxLayout* body, int top_pad = 0);
    void _build_notify_card(QVBoxLayout* card);
    void _build_display_card(QVBoxLayout* card);
    void _build_interval_card(QVBoxLayout* card);
    void _build_reset_card(QVBoxLayout* card);
    void _build_support_card(QVBoxLayout* card);
    void _autosave();
    // After a save that failed (unsaved.cpp): the controls show the saved values again, and
    // the window says why.
    void _show_saved_values();
    void _tell_unsaved(const std::string& reason);

    // Workspaces and authentication (workspaces.cpp).
    struct WorkspaceRow {
        QWidget* row;
        QLineEdit* space;
        QLineEdit* api_key;
        QLabel* state; // the space's last known state (workspace_health.cpp)
    };
    void _build_workspaces_card(QVBoxLayout* card);
    void _build_endpoints_card(QVBoxLayout* card);
    void _render_workspaces();
    void _collect_workspace_entries();
    void _add_workspace();
    void _remove_workspace(std::size_t index);
    void _auth();
    void _set_auth_running(bool running);
    void _show_workspace_states();
    static void _finish_auth(AppFacade& app, const std::shared_ptr<AuthJob>& job, AuthOutcome outcome);

    // Monitored projects (projects.cpp).
    std::vector<std::pair<QString, Json>> _build_project_options() const;
    void _render_project_selector();
    void _add_project();
    void _render_projects();
    void _refresh_project_area();
    void _delete_project(const std::string& project_key);
    // False when the store could not take it (the user has been told).
    bool _set_project_target(const std::string& project_key, const QString& label);

    // Start at login (autostart_switch.cpp).
    void _on_startup_toggle(bool on);

    // Reset (reset.cpp).
    void _reset_and_quit();

    AppFacade& _app;
    std::vector<std::shared_ptr<Workspace>> _workspaces;
    std::vector<WorkspaceRow> _rows;
    std::shared_ptr<AuthJob> _auth_job; // the run under way, if any

    QButtonGroup* _notify_group = nullptr;
    widgets::ToggleSwitch* _desktop_notif_switch = nullptr;
    widgets::ToggleSwitch* _quick_notif_switch = nullptr;
    QComboBox* _sort_order = nullptr;
    widgets::ToggleSwitch* _unread_memo_switch = nullptr;
    widgets::ToggleSwitch* _startup_switch = nullptr;
    QComboBox* _interval = nullptr;
    QString _interval_var;
    QVBoxLayout* _ws_container = nullptr;
    QPushButton* _auth_btn = nullptr;
    QWidget* _project_add_frame = nullptr;
    QComboBox* _project_select = nullptr;
    std::vector<std::pair<QString, Json>> _project_options;
    QWidget* _registered_frame = nullptr;
};

} // namespace kanvio::ui
