#include "ui/main_window.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

#include "core/config.hpp"

namespace kanvio::ui {

BacklogApp::BacklogApp(Config config, QWidget* parent)
    : QWidget(parent), _config(std::make_shared<const Config>(std::move(config))) {
    setObjectName("BacklogApp");
    setWindowTitle("Kanvio");
    resize(540, 720);
    setMinimumSize(420, 500);

    auto* root = new QVBoxLayout(this);
    auto* status = new QHBoxLayout;
    _status_label = new QLabel(this);
    _status_label->setObjectName("status_label");
    _next_check_label = new QLabel(this);
    _next_check_label->setObjectName("next_check_label");
    auto* version = new QLabel(QString("v%1").arg(APP_VERSION), this);
    version->setObjectName("version_label");
    status->addWidget(_status_label);
    status->addWidget(_next_check_label);
    status->addStretch(1);
    status->addWidget(version);
    root->addLayout(status);
    root->addStretch(1);
}

ConfigPtr BacklogApp::config() const { return std::atomic_load(&_config); }

} // namespace kanvio::ui
