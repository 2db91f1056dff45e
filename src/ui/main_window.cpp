#include "ui/main_window.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

namespace kanvio::ui {

BacklogApp::BacklogApp(AppController& app, QWidget* parent) : QWidget(parent), _app(app) {
    setObjectName("BacklogApp");
    setWindowTitle("Kanvio");
    resize(540, 720);
    setMinimumSize(420, 500);
    setWindowIcon(QIcon(":/icon128.ico"));

    _build_ui();
    _refresh_all();
    connect(&_app, &AppController::pollDone, this, &BacklogApp::_schedule_refresh);
    connect(&_app, &AppController::newUnread, this, &BacklogApp::_on_new_unread);
    connect(&_app, &AppController::quitting, this, &QWidget::close);
    _app.start_polling();
}

void BacklogApp::closeEvent(QCloseEvent* event) {
    event->accept();
    // Without a tray icon, closing the window ends the program.
    if (!_app.is_shut_down()) _app.quit();
}

void BacklogApp::_build_ui() {
    auto* root = new QVBoxLayout(this);
    auto* status = new QHBoxLayout;
    _status_label = new QLabel(this);
    _status_label->setObjectName("status_label");
    _next_check_label = new QLabel(this);
    _next_check_label->setObjectName("next_check_label");
    auto* version = new QLabel(QString("v%1").arg(APP_VERSION), this);
    version->setObjectName("version_label");
    status->addWidget(_status_label);
    status->addSpacing(12);
    status->addWidget(_next_check_label);
    status->addStretch(1);
    status->addWidget(version);
    root->addLayout(status);
    root->addStretch(1);
}

void BacklogApp::_schedule_refresh(const QString& last_check, const QString& next_check) {
    _refresh_all();
    _status_label->setText(QString::fromUtf8("最終確認: %1").arg(last_check));
    _next_check_label->setText(QString::fromUtf8("次回確認: %1").arg(next_check));
}

void BacklogApp::_refresh_all() {
    // The lists come with the main window's full build; nothing to rebuild yet.
}

void BacklogApp::_on_new_unread(const NewUnread&) {
    // Announcing new updates (sound and desktop notification) comes with the notifications work.
}

} // namespace kanvio::ui
