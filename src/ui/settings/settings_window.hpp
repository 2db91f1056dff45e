#pragma once
// The settings window: modal over the main window, no save button; every control takes
// effect at once and hands the new configuration back through the two callbacks.
#include <QDialog>
#include <functional>

#include "core/config.hpp"

namespace kanvio::ui {

class AppController;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    using ConfigCallback = std::function<void(const Config&)>;

    // `config` is the window's own copy. `on_save` runs after a successful authentication
    // (the poller restarts); `on_config_change` after every instant save and row removal.
    SettingsWindow(AppController& app, QWidget* parent, Config config, ConfigCallback on_save,
                   ConfigCallback on_config_change);
    ~SettingsWindow() override;

private:
    AppController& _app;
    Config _config_data;
    ConfigCallback _on_save;
    ConfigCallback _on_config_change;
};

} // namespace kanvio::ui
