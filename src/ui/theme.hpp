#pragma once
// The one look of both windows: palette (light or dark, as the desktop asks), corner radius,
// the font helper and the application style, applied once before the first window exists.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

class QApplication;
class QPalette;
class QPainter;
class QRectF;

namespace kanvio::ui::theme {

// The two looks: the light one, and a dark one for desktops that ask for it. Every text
// colour reads at 4.5:1 or more against each background it is drawn on (text_pairs).
enum class Scheme { Light, Dark };

struct Colors {
    QColor accent, accent_dark, accent_pin, bg, card, card_hover, border, text_pri, text_sec, text_mut;
    QColor input_face, input_border, on_accent, pin_hover, gray;
    QColor banner_face, banner_text, warning_text, danger_face, danger_text, danger_border;
    QColor combo_face, combo_text, tag_type, tag_status;
};
const Colors& colors_of(Scheme scheme);

namespace detail {
// The scheme in use, read through the names below; replaced by set_scheme before any window.
inline Colors current = colors_of(Scheme::Light);
} // namespace detail

inline const QColor& ACCENT = detail::current.accent;
inline const QColor& ACCENT_DARK = detail::current.accent_dark;
inline const QColor& ACCENT_PIN = detail::current.accent_pin;
inline const QColor& BG = detail::current.bg;
inline const QColor& CARD = detail::current.card;
inline const QColor& CARD_HOVER = detail::current.card_hover;
inline const QColor& BORDER = detail::current.border;
inline const QColor& TEXT_PRI = detail::current.text_pri;
inline const QColor& TEXT_SEC = detail::current.text_sec;
inline const QColor& TEXT_MUT = detail::current.text_mut;
inline constexpr int RADIUS = 14;

// Colours without a name of their own in the design.
inline const QColor& INPUT_FACE = detail::current.input_face;
inline const QColor& INPUT_BORDER = detail::current.input_border;
inline const QColor& ON_ACCENT = detail::current.on_accent; // text on ACCENT, ACCENT_DARK, ACCENT_PIN
inline const QColor& PIN_HOVER = detail::current.pin_hover;
inline const QColor& GRAY = detail::current.gray; // empty-list texts and hints
inline const QColor& BANNER_FACE = detail::current.banner_face;
inline const QColor& BANNER_TEXT = detail::current.banner_text;
inline const QColor& WARNING_TEXT = detail::current.warning_text;
inline const QColor& DANGER_FACE = detail::current.danger_face; // a remove button's hover
inline const QColor& DANGER_TEXT = detail::current.danger_text; // the reset button's text
inline const QColor& DANGER_BORDER = detail::current.danger_border;
inline const QColor& COMBO_FACE = detail::current.combo_face;
inline const QColor& COMBO_TEXT = detail::current.combo_text;
inline const QColor& TAG_TYPE = detail::current.tag_type;     // a card's type tag: its text and edge
inline const QColor& TAG_STATUS = detail::current.tag_status; // a card's status tag

// The scheme the desktop asks for: what Qt reports where it can (Qt 6.5 and later), else
// the lightness of the platform's window colour in `platform_palette`. KANVIO_COLOR_SCHEME
// set to "light" or "dark" overrides both.
Scheme system_scheme(const QPalette& platform_palette);
// Makes the names above read `scheme`'s colours. Before the first window: style sheets
// take the colours when they are built.
void set_scheme(Scheme scheme);
Scheme scheme();

// Every pair of text colour and background the windows draw, for the contrast check.
struct TextPair {
    const char* text_name;
    QColor text;
    const char* background_name;
    QColor background;
};
std::vector<TextPair> text_pairs(Scheme scheme);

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

// The look: Fusion style, the palette of the desktop's scheme (light or dark) from the
// colours above, the default font. Call once, after the QApplication exists and before the
// first window.
void apply(QApplication& app);

} // namespace kanvio::ui::theme
