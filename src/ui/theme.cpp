#include "ui/theme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace kanvio::ui::theme {

namespace {

#ifdef _WIN32
const char* const FAMILIES[] = {"Yu Gothic UI", "Meiryo UI", "Meiryo"};
#else
const char* const FAMILIES[] = {"Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic",
                                "IPAPGothic",       "VL PGothic",   "TakaoPGothic"};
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
