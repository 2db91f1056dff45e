// The fair floor for a Japanese window: the bare window of bare_window.cpp showing one line
// of Japanese text in the theme's font, the least any Japanese window pays for its fonts.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "first_paint_mark.hpp"
#include "ui/theme.hpp"

int main(int argc, char** argv) {
    kanvio::startup_trace::mark("main");
    QApplication app(argc, argv);
    kanvio::startup_trace::mark("qapplication");
    QWidget w;
    w.setWindowTitle("Kanvio");
    w.resize(540, 720);
    auto* layout = new QVBoxLayout(&w);
    auto* line = new QLabel(QString::fromUtf8("未読の更新はありません"), &w);
    line->setFont(kanvio::ui::theme::F(13));
    layout->addWidget(line);
    kanvio::bench::FirstPaintMark painted(&w);
    kanvio::startup_trace::mark("window");
    w.show();
    kanvio::startup_trace::mark("show");
    return QApplication::exec();
}
