#pragma once
// The main window: a view of the application controller. It shows when the last and the
// next check happen.
#include <QLabel>
#include <QWidget>

#include "ui/app_controller.hpp"

namespace kanvio::ui {

class BacklogApp : public QWidget {
    Q_OBJECT
public:
    explicit BacklogApp(AppController& app, QWidget* parent = nullptr);

    AppController& controller() { return _app; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_ui();
    void _schedule_refresh(const QString& last_check, const QString& next_check);
    void _refresh_all();
    void _on_new_unread(const NewUnread& update);

    AppController& _app;
    QLabel* _status_label = nullptr;
    QLabel* _next_check_label = nullptr;
};

} // namespace kanvio::ui
