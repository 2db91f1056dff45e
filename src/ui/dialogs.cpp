#include "ui/dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>

namespace kanvio::ui {

namespace {

class QtDialogs : public Dialogs {
public:
    void info(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text);
    }
    void error(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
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

Dialogs& dialogs() { return g_current != nullptr ? *g_current : g_qt_dialogs; }

void set_dialogs(Dialogs* replacement) { g_current = replacement; }

} // namespace kanvio::ui
