#pragma once
// The main window: a view of the application controller. It shows when the last and the
// next check happen.
#include <QLabel>
#include <QWidget>

#include "ui/app_controller.hpp"

class QVBoxLayout;

namespace kanvio::ui {

class UpdateBanner;

class BacklogApp : public QWidget {
    Q_OBJECT
public:
    explicit BacklogApp(AppController& app, QWidget* parent = nullptr);

    AppController& controller() { return _app; }

    // The update banner (hidden until there is something to say); shown at most once.
    void show_update_banner(const QString& text);

signals:
    // After every refresh: the number of unread updates (the tray draws it as a badge).
    void unreadCountChanged(int count);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_ui();
    void _schedule_refresh(const QString& last_check, const QString& next_check);
    void _refresh_all();
    void _on_new_unread(const NewUnread& update);
    void _manual_check();
    void _check_version();
    void _tray_show();

    AppController& _app;
    QLabel* _status_label = nullptr;
    QLabel* _next_check_label = nullptr;
    UpdateBanner* _update_banner = nullptr;
};

} // namespace kanvio::ui
