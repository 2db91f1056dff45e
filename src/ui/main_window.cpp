#include "ui/main_window.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QVBoxLayout>

#include "core/timeutil.hpp"

namespace kanvio::ui {

namespace {

// Runs `fn` on the UI thread if `target` still exists by then. The application object
// outlives every window, so posting to it is safe from any thread.
template <class Fn>
void post_to(QPointer<BacklogApp> target, Fn fn) {
    QMetaObject::invokeMethod(
        qApp,
        [target, fn = std::move(fn)]() {
            if (target) fn(target.data());
        },
        Qt::QueuedConnection);
}

} // namespace

BacklogApp::BacklogApp(Config config, QWidget* parent)
    : QWidget(parent), _config(std::make_shared<ConfigHolder>(std::move(config))) {
    setObjectName("BacklogApp");
    setWindowTitle("Kanvio");
    resize(540, 720);
    setMinimumSize(420, 500);
    setWindowIcon(QIcon(":/icon128.ico"));

    // The callbacks hold the shared configuration and a guarded pointer, never `this`
    // itself: a pass may end after the window is gone.
    std::shared_ptr<ConfigHolder> holder = _config;
    QPointer<BacklogApp> self(this);
    _poller = std::make_unique<BacklogPoller>(
        [holder] { return holder->get(); },
        [self](const std::string& issue_key, const std::string& project_key, const std::string& space,
               const std::string& summary, const std::string& domain, std::optional<std::int64_t> comment) {
            // Nothing here touches the window directly; see _on_new_unread.
            post_to(self, [=](BacklogApp* app) {
                app->_on_new_unread(issue_key, project_key, space, summary, domain, comment);
            });
        },
        [self, holder] { _schedule_refresh(self, *holder); });

    _build_ui();
    _refresh_all();
    if (!config_bool(*_config->get(), "isPollingPaused")) _poller->start();
}

BacklogApp::~BacklogApp() { _poller->stop(); }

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

void BacklogApp::_schedule_refresh(const QPointer<BacklogApp>& self, const ConfigHolder& config) {
    // Formatted here, on the pass's thread, with the interval current at this moment.
    const auto now = timeutil::now();
    const auto next = now + std::chrono::minutes(config_polling_interval(*config.get()));
    const QString last_text = QString::fromUtf8("最終確認: %1").arg(QString::fromStdString(timeutil::local_hms(now)));
    const QString next_text = QString::fromUtf8("次回確認: %1").arg(QString::fromStdString(timeutil::local_hms(next)));
    post_to(self, [](BacklogApp* app) { app->_refresh_all(); });
    post_to(self, [last_text](BacklogApp* app) { app->_status_label->setText(last_text); });
    post_to(self, [next_text](BacklogApp* app) { app->_next_check_label->setText(next_text); });
}

void BacklogApp::_refresh_all() {
    // The lists come with the main window's full build; nothing to rebuild yet.
}

void BacklogApp::_on_new_unread(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&, std::optional<std::int64_t>) {
    // Announcing new updates (sound and desktop notification) comes with the notifications work.
}

} // namespace kanvio::ui
