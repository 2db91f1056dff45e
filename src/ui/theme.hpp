#pragma once
// The one look of both windows: palette, corner radius, the font helper and the light
// application style, applied once before the first window exists.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

class QApplication;
class QPainter;
class QRectF;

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

// The families that may draw the windows on this OS, best first. Windows has Yu Gothic UI;
// Linux does not, and asking for a family the system lacks sends every text through Qt's
// fallback matching at start-up, so Linux names the Japanese families its distributions
// package, Noto Sans CJK JP (fonts-noto-cjk, which our package depends on) first.
const QStringList& font_candidates();
// The one family of every text: the first candidate the system has, else the system's
// first family that writes Japanese, else the first candidate. Looked up once, after the
// QApplication exists.
const QString& FONT();

// A font of the shared family at `size` pixels (base scaling); bold unless asked.
QFont F(int size, QFont::Weight weight = QFont::Bold);

// A one-line text of the program's own (a tab, a pin, a header button) drawn in pieces: its
// emoji ("📌") in the system's colour emoji family, its symbols ("⚙", "↺") in the system's
// text symbol family, the rest in `font`, all at `font`'s size and weight. The Japanese
// family has neither. Naming a second family on the font would make Qt sort its fallback
// fonts for every script of the text, and naming none makes it try them one by one, loading
// each; both before the first paint. A colour emoji is drawn from one image of it, scaled to
// each size. A piece whose family the system lacks keeps `font`.
class MixedLine {
public:
    MixedLine(const QString& text, const QFont& font);
    // The pieces side by side; the height of the tallest font.
    QSizeF size() const { return {_width, _ascent + _descent}; }
    // Centred in `r`, in the painter's pen.
    void draw(QPainter& p, const QRectF& r) const;

private:
    struct Piece {
        QString text;
        QFont font;
        qreal width;
        qreal ascent;
        qreal descent;
        bool image; // a colour emoji, drawn from its image scaled down
    };
    std::vector<Piece> _pieces;
    qreal _width = 0;
    qreal _ascent = 0;
    qreal _descent = 0;
};

// The program's icon for its windows and the notification area: the sizes of the icon file
// up to 128 pixels, read once for the application. The 256-pixel image, kept in the file for the Windows
// shell, is a PNG whose decoding alone cost the start a few milliseconds, and no window or panel draws it.
// Null when the file cannot be read.
const QIcon& program_icon();

// "#RRGGBB", for style sheets.
inline QString css(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// The light look, whatever the desktop's own theme: Fusion style, a light palette from the
// colours above, the default font. Call once, after the QApplication exists and before the
// first window.
void apply(QApplication& app);

} // namespace kanvio::ui::theme
