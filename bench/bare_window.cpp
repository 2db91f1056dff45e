// The floor Kanvio's start-up is measured against: an empty Qt Widgets window of the same
// size, built with the same compiler and flags.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("Kanvio");
    w.resize(540, 720);
    w.show();
    return QApplication::exec();
}
