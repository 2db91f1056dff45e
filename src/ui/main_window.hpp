#pragma once
// The main window. For now: the title, the size, the version and the status line that
// each poll pass updates.
#include <QLabel>
#include <QWidget>

namespace kanvio::ui {

class BacklogApp : public QWidget {
    Q_OBJECT
public:
    explicit BacklogApp(QWidget* parent = nullptr);

private:
    QLabel* _status_label = nullptr;
    QLabel* _next_check_label = nullptr;
};

} // namespace kanvio::ui
