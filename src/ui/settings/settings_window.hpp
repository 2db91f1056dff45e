#pragma once
// The settings window: modal over the main window, no save button; every control takes
// effect at once. It reads and writes the controller's configuration, the program's one
// copy: it keeps none of its own.
//
// The window lays out its cards, each a widget of its own file that owns its controls:
// workspaces, endpoints, notifications, display and start-up, interval, projects, reset and
// support. The window saves the instant settings the cards show, and puts their controls
// back when a save fails.
#include <QDialog>
#include <string>

class QVBoxLayout;

namespace kanvio::ui {

class AppFacade;
class IntervalCard;
class NotificationsCard;
class StartupCard;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(AppFacade& app, QWidget* parent);
    ~SettingsWindow() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _build();
    void _section(QVBoxLayout* body, const QString& text);
    // Writes every one of the instant keys from the cards as they stand, whichever was used.
    void _autosave();
    // After a save that failed: the controls show the saved values again, and the window
    // says why.
    void _show_saved_values();

    AppFacade& _app;
    NotificationsCard* _notifications = nullptr;
    StartupCard* _startup = nullptr;
    IntervalCard* _interval = nullptr;
};

} // namespace kanvio::ui
