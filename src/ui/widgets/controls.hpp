#pragma once
// The plain controls both windows build: labels, flat push buttons and filled backgrounds,
// in the shared font family and the palette's colours.
#include <QColor>
#include <QPushButton>
#include <QString>
#include <optional>

#include "ui/theme.hpp"

class QLabel;
class QWidget;

namespace kanvio::ui::widgets {

// A label in the theme's font, `size` pixels; its text is shown as it is, never as markup
// (names and texts from the service and the store go through it).
QLabel* label(const QString& text, int size, const QColor& color, QWidget* parent);

// Fills `w`'s background with `c` (a palette, not a style sheet: it is not inherited).
void fill_background(QWidget* w, const QColor& c);

struct ButtonLook {
    QColor face; // a fully transparent colour leaves the parent's face showing
    QColor hover;
    QColor text;
    std::optional<QColor> border{};
    int size = 12;
    int height = 28; // the toolkit's default button height
    int width = 0;   // 0: grows with the text
    int radius = theme::RADIUS;
    QColor disabled_text = QColor(0xBD, 0xBD, 0xBD);
    // The focus frame keeps Tab visible on these flat buttons.
    QColor focus = theme::ACCENT_DARK;
    int focus_width = 2;
    int padding = 12; // left and right of the text
};

// Gives `b` the look: font, fixed size, pointing cursor, accessible name and a style sheet
// (style sheets are fine for the windows' few fixed buttons).
void dress_button(QPushButton* b, const QString& text, const ButtonLook& look);

// A flat rounded push button; `Button` may be a QPushButton of another kind.
template <class Button = QPushButton>
Button* button(const QString& text, const ButtonLook& look, QWidget* parent) {
    auto* b = new Button(text, parent);
    dress_button(b, text, look);
    return b;
}

// A push button whose label holds a symbol ("⚙", "↺"): the face from the style sheet, the
// label drawn in pieces so that the symbol's font is named, not searched for. Its size is
// the fixed one it is given.
class SymbolButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kanvio::ui::widgets
