#include "ui/dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>

namespace kanvio::ui {

namespace {

// A message box whose text is shown as it is: error texts can carry names and answers from
// the service, which must never be taken for markup.
QMessageBox::StandardButton box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox b(icon, title, text, buttons, parent);
    b.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(b.exec());
}

class QtDialogs : public Dialogs {
public:
    void info(QWidget* parent, const QString& title, const QString& text) override {
        box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
    }
    void error(QWidget* parent, const QString& title, const QString& text) override {
        box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
        return box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    QString save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                           const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
};

QtDialogs g_qt_dialogs;
Dialogs* g_current = nullptr;

} // namespace

Dialogs& dialogs() {
    return g_current != nullptr ? *g_current : g_qt_dialogs;
}

void set_dialogs(Dialogs* replacement) {
    g_current = replacement;
}

} // namespace kanvio::ui
