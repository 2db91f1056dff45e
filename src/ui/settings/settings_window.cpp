#include "ui/settings/settings_window.hpp"

#include "ui/app_controller.hpp"

namespace kanvio::ui {

SettingsWindow::SettingsWindow(AppController& app, QWidget* parent, Config config, ConfigCallback on_save,
                               ConfigCallback on_config_change)
    : QDialog(parent), _app(app), _config_data(std::move(config)), _on_save(std::move(on_save)),
      _on_config_change(std::move(on_config_change)) {
    setObjectName("SettingsWindow");
    setWindowTitle(QString::fromUtf8("設定"));
    setModal(true);
    resize(500, 800);
    setFixedWidth(500);
}

SettingsWindow::~SettingsWindow() = default;

} // namespace kanvio::ui
