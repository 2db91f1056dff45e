#include "ui/main_window.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "core/db.hpp"
#include "ui/texts.hpp"
#include "ui/update_banner.hpp"

namespace kanvio::ui {

BacklogApp::BacklogApp(AppController& app, QWidget* parent) : QWidget(parent), _app(app) {
    setObjectName("BacklogApp");
    setWindowTitle("Kanvio");
    resize(540, 720);
    setMinimumSize(420, 500);
    setWindowIcon(QIcon(":/icon128.ico"));

    _build_ui();
    connect(this, &BacklogApp::unreadCountChanged, &_app, &AppController::set_unread_count);
    _refresh_all();
    connect(&_app, &AppController::pollDone, this, &BacklogApp::_schedule_refresh);
    connect(&_app, &AppController::newUnread, this, &BacklogApp::_on_new_unread);
    connect(&_app, &AppController::quitting, this, &QWidget::close);
    connect(&_app, &AppController::showWindowRequested, this, &BacklogApp::_tray_show);
    connect(&_app, &AppController::checkNowRequested, this, &BacklogApp::_manual_check);
    _app.start_polling();
    _check_version();
    _app.setup_tray();
}

void BacklogApp::closeEvent(QCloseEvent* event) {
    // With a tray icon, closing only hides the window: polling and notifications go on.
    if (_app.has_tray() && !_app.is_quitting()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    _app.quit();
}

void BacklogApp::_tray_show() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void BacklogApp::_manual_check() {
    _status_label->setText(QString::fromUtf8("確認中..."));
    _next_check_label->clear();
    _app.poller().trigger_now();
}

void BacklogApp::_check_version() {
    _app.run_worker<std::optional<std::string>>(
        "VersionCheck", this, [](std::stop_token) { return newer_published_version(); },
        [this](std::optional<std::string> version) {
            if (version) show_update_banner(texts::update_banner(QString::fromStdString(*version)));
        });
}

void BacklogApp::show_update_banner(const QString& text) { _update_banner->show_text(text); }

void BacklogApp::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(14, 6, 14, 6);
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
    // Between the status area and the tab bar, across the whole width.
    _update_banner = new UpdateBanner(this);
    root->addWidget(_update_banner);
    root->addStretch(1);
}

void BacklogApp::_schedule_refresh(const QString& last_check, const QString& next_check) {
    _refresh_all();
    _status_label->setText(QString::fromUtf8("最終確認: %1").arg(last_check));
    _next_check_label->setText(QString::fromUtf8("次回確認: %1").arg(next_check));
}

void BacklogApp::_refresh_all() {
    // The lists come with the main window's full build; until then only the count.
    emit unreadCountChanged(static_cast<int>(db::get_unread_issues().size()));
}

void BacklogApp::_on_new_unread(const NewUnread&) {
    // Announcing new updates (sound and desktop notification) comes with the notifications work.
}

} // namespace kanvio::ui
