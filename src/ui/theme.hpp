#pragma once
// The one look of both windows: palette, corner radius, the font helper and the light
// application style, applied once before the first window exists.
#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace kanvio::ui::theme {

inline const QColor ACCENT{0x00, 0x89, 0x7B};
inline const QColor ACCENT_DARK{0x00, 0x69, 0x5C};
inline const QColor ACCENT_PIN{0xE6, 0x51, 0x00};
inline const QColor BG{0xF5, 0xF7, 0xF9};
inline const QColor CARD{0xFF, 0xFF, 0xFF};
inline const QColor CARD_HOVER{0xF0, 0xF4, 0xF8};
inline const QColor BORDER{0xE0, 0xE4, 0xE8};
inline const QColor TEXT_PRI{0x26, 0x32, 0x38};
inline const QColor TEXT_SEC{0x60, 0x7D, 0x8B};
inline const QColor TEXT_MUT{0x90, 0xA4, 0xAE};
inline constexpr int RADIUS = 14;

// Fixed colours without a name of their own.
inline const QColor INPUT_FACE{0xFD, 0xFD, 0xFD};
inline const QColor INPUT_BORDER{0xCF, 0xD8, 0xDC};
inline const QColor ON_ACCENT{0xFF, 0xFF, 0xFF};
inline const QColor PIN_HOVER{0xBF, 0x36, 0x0C};
inline const QColor GRAY{0xBE, 0xBE, 0xBE}; // X11 "gray": empty-list texts and hints

// The first family; the second is the fallback where the first is not installed.
inline const QString FONT = QStringLiteral("Yu Gothic UI");
inline const QString FONT_FALLBACK = QStringLiteral("Noto Sans CJK JP");

// A font of the shared family at `size` pixels (base scaling); bold unless asked.
QFont F(int size, QFont::Weight weight = QFont::Bold);

// "#RRGGBB", for style sheets.
inline QString css(const QColor& c) { return c.name(QColor::HexRgb); }

// The light look, whatever the desktop's own theme: Fusion style, a light palette from the
// colours above, the default font. Call once, after the QApplication exists and before the
// first window.
void apply(QApplication& app);

} // namespace kanvio::ui::theme
