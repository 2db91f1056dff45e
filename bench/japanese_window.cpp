// The fair floor for a Japanese window: the bare window of bare_window.cpp showing one line
// of Japanese text in the theme's font, the least any Japanese window pays for its fonts.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/theme.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("Kanvio");
    w.resize(540, 720);
    auto* layout = new QVBoxLayout(&w);
    auto* line = new QLabel(QString::fromUtf8("未読の更新はありません"), &w);
    line->setFont(kanvio::ui::theme::F(13));
    layout->addWidget(line);
    w.show();
    return QApplication::exec();
}
