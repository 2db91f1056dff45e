#pragma once
// The language of the interface, chosen once at start from the desktop's.
#include <QStringList>

class QCoreApplication;

namespace kanvio::ui {

// Whether the interface speaks Japanese for these UI languages (most preferred first, as
// QLocale::uiLanguages() gives them): yes when the first is Japanese, is the C/POSIX locale
// or when there is none; every other language gets English.
bool japanese_ui(const QStringList& ui_languages);

// Installs the translations of the desktop's language into `app`: ours for English, and Qt's
// own (its dialogs' buttons) wherever they are installed. Call it once, right after the
// application object exists and before any text is made.
void install_translations(QCoreApplication& app);

} // namespace kanvio::ui
