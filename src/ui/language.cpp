#include "ui/language.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/local_dates.hpp"

namespace kanvio::ui {

bool japanese_ui(const QStringList& ui_languages) {
    if (ui_languages.isEmpty()) return true;
    const QString& first = ui_languages.first();
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX")) return true;
    // "ja", "ja-JP", "ja_JP", "ja-Jpan-JP": the language is the part before the first separator.
    const QString language = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return language.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0;
}

namespace {

void install(QCoreApplication& app, const QString& file, const QString& folder) {
    auto* translator = new QTranslator(&app);
    if (translator->load(file, folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void install_translations(QCoreApplication& app) {
    const bool japanese = japanese_ui(QLocale::system().uiLanguages());
    local_dates::set_japanese(japanese);
    const QString language = japanese ? QStringLiteral("ja") : QStringLiteral("en");
    install(app, QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The Japanese texts are the source texts: Japanese needs no file of ours.
    if (!japanese) install(app, QStringLiteral("kanvio_en"), QStringLiteral(":/i18n"));
}

} // namespace kanvio::ui
