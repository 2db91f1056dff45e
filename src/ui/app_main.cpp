#include "ui/app_main.hpp"

#include <QApplication>

#include "ui/main_window.hpp"

namespace kanvio::ui {

DevOptions parse_dev_options(int, char**) { return {}; }

int run_app(int argc, char** argv, const DevOptions&) {
    QApplication app(argc, argv);
    BacklogApp window;
    window.show();
    return app.exec();
}

} // namespace kanvio::ui
