// The floor Kanvio's start-up is measured against: an empty Qt Widgets window of the same
// size, built with the same compiler and flags. It marks the same steps as Kanvio's start
// (app/startup_trace.hpp) for startup_bench's profile.
#include <QApplication>
#include <QWidget>

#include "first_paint_mark.hpp"

int main(int argc, char** argv) {
    kanvio::startup_trace::mark("main");
    QApplication app(argc, argv);
    kanvio::startup_trace::mark("qapplication");
    QWidget w;
    w.setWindowTitle("Kanvio");
    w.resize(540, 720);
    kanvio::bench::FirstPaintMark painted(&w);
    kanvio::startup_trace::mark("window");
    w.show();
    kanvio::startup_trace::mark("show");
    return QApplication::exec();
}
