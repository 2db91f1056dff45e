#include "ui/theme.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QStyleFactory>

#include <algorithm>

namespace kanvio::ui::theme {

namespace {

#ifdef _WIN32
const char* const FAMILIES[] = {"Yu Gothic UI", "Meiryo UI", "Meiryo"};
#else
const char* const FAMILIES[] = {"Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic",
                                "IPAPGothic",       "VL PGothic",   "TakaoPGothic"};
#endif

#ifdef _WIN32
const char* const EMOJI_FAMILIES[] = {"Segoe UI Emoji"};
#else
const char* const EMOJI_FAMILIES[] = {"Noto Color Emoji", "Twemoji", "Emoji One", "Symbola"};
#endif

QString pick_family() {
    // hasFamily reads the system's font list, which Qt reads anyway before the first text.
    for (const QString& family : font_candidates())
        if (QFontDatabase::hasFamily(family)) return family;
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    return japanese.isEmpty() ? font_candidates().front() : japanese.front();
}

} // namespace

const QStringList& font_candidates() {
    static const QStringList list = [] {
        QStringList l;
        for (const char* family : FAMILIES)
            l << QString::fromLatin1(family);
        return l;
    }();
    return list;
}

const QString& FONT() {
    static const QString family = pick_family();
    return family;
}

QFont F(int size, QFont::Weight weight) {
    QFont f;
    f.setFamily(FONT());
    f.setPixelSize(size); // sizes are pixels at base scaling; Qt scales them on high-DPI screens
    f.setWeight(weight);
    return f;
}

QFont with_emoji(QFont font) {
    static const QString emoji = [] {
        for (const char* family : EMOJI_FAMILIES)
            if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QString::fromLatin1(family);
        return QString();
    }();
    if (!emoji.isEmpty()) font.setFamilies({font.family(), emoji});
    return font;
}

const QIcon& program_icon() {
    // Held by an object of the application, so that its pixmaps go with the application and
    // a later application reads the file again.
    struct Holder : QObject {
        using QObject::QObject;
        QIcon icon;
    };
    static QPointer<Holder> holder;
    if (!holder) {
        holder = new Holder(QCoreApplication::instance());
        QImageReader reader(QStringLiteral(":/icon128.ico"));
        for (int k = 0, n = std::max(reader.imageCount(), 1); k < n; ++k) {
            if (k > 0 && !reader.jumpToImage(k)) break;
            const QSize size = reader.size();
            if (size.isValid() && std::max(size.width(), size.height()) > 128) continue;
            const QImage image = reader.read();
            if (!image.isNull()) holder->icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return holder->icon;
}

void apply(QApplication& app) {
    // Fusion draws the same on every desktop and follows the palette below, so a dark
    // desktop theme never darkens our windows.
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    p.setColor(QPalette::Window, BG);
    p.setColor(QPalette::WindowText, TEXT_PRI);
    p.setColor(QPalette::Base, INPUT_FACE);
    p.setColor(QPalette::AlternateBase, CARD_HOVER);
    p.setColor(QPalette::Text, TEXT_PRI);
    p.setColor(QPalette::PlaceholderText, TEXT_MUT);
    p.setColor(QPalette::Button, CARD);
    p.setColor(QPalette::ButtonText, TEXT_PRI);
    p.setColor(QPalette::Highlight, QColor(0x1F, 0x6A, 0xA5)); // the blue base theme's
    p.setColor(QPalette::HighlightedText, ON_ACCENT);
    p.setColor(QPalette::ToolTipBase, CARD);
    p.setColor(QPalette::ToolTipText, TEXT_PRI);
    p.setColor(QPalette::Link, ACCENT);
    p.setColor(QPalette::Disabled, QPalette::WindowText, TEXT_MUT);
    p.setColor(QPalette::Disabled, QPalette::Text, TEXT_MUT);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, TEXT_MUT);
    app.setPalette(p);
    app.setFont(F(12));
}

} // namespace kanvio::ui::theme
