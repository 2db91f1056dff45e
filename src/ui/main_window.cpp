#include "ui/main_window.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/config.hpp"

namespace kanvio::ui {

BacklogApp::BacklogApp(QWidget* parent) : QWidget(parent) {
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

} // namespace kanvio::ui
