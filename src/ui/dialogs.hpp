#pragma once
// Every message box and file dialog goes through this seam, so GUI tests can script them.
#include <QString>

class QWidget;

namespace kanvio::ui {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty when the user cancels.
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                                   const QString& filter) = 0;
};

// The dialogs in use: real Qt boxes unless a test has put its own in place.
Dialogs& dialogs();
// Not owned; nullptr restores the real boxes.
void set_dialogs(Dialogs* replacement);

} // namespace kanvio::ui
