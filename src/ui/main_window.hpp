#pragma once
// The main window. For now: the title, the size, the version and the status line that
// each poll pass updates.
#include <QLabel>
#include <QWidget>

#include "core/config.hpp"

namespace kanvio::ui {

class BacklogApp : public QWidget {
    Q_OBJECT
public:
    explicit BacklogApp(Config config, QWidget* parent = nullptr);

    // The current configuration; replaced whole, never edited in place by other threads.
    ConfigPtr config() const;

private:
    ConfigPtr _config;
    QLabel* _status_label = nullptr;
    QLabel* _next_check_label = nullptr;
};

} // namespace kanvio::ui
