/*
 * Makes the drop-downs and text entries of the settings window, writing their colours into style
 * sheets from a look and the theme's palette. theme_combo() only prepares a look for combo(), and
 * fit_items() is a separate later step because it measures items the caller has to add first. The
 * widgets belong to the parent passed in. A caller that sets a new style sheet on one replaces all
 * the styling given here.
 */
#include "ui/settings/style.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace kanvio::ui::settings_style {

using theme::css;

namespace {

// A drop-down that draws its own arrow: a style sheet can colour the arrow's button but
// draws no arrow in it without an image file.
class ArrowCombo : public QComboBox {
public:
    ArrowCombo(const QColor& arrow, QWidget* parent) : QComboBox(parent), _arrow(arrow) {}

protected:
    // The base class paints the styled box first; the arrow goes over it and would be covered in
    // the other order.
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_arrow);
        // The drop-down box is 24 wide at the right edge, so 12 from the edge is its middle. At
        // 160 by 28 the centre is (148, 15), and the triangle runs from (143.5, 12.5) and (152.5,
        // 12.5) down to (148, 17.5).
        const QPointF c(width() - 12.0, height() / 2.0 + 1.0);
        const QPointF tip[] = {{c.x() - 4.5, c.y() - 2.5}, {c.x() + 4.5, c.y() - 2.5}, {c.x(), c.y() + 2.5}};
        p.drawPolygon(tip, 3);
    }

private:
    QColor _arrow;
};

} // namespace

QComboBox* combo(const ComboLook& look, QWidget* parent) {
    // The drawn arrow takes the text colour; look.arrow is the colour of the box behind it.
    auto* c = new ArrowCombo(look.text, parent);
    c->setFont(theme::F(look.size));
    c->setFixedWidth(look.width);
    c->setFixedHeight(28);
    c->setCursor(Qt::PointingHandCursor);
    c->setStyleSheet(QString("QComboBox { background: %1; color: %2; border: none; border-radius: 6px;"
                             " padding: 0 8px; }"
                             "QComboBox:focus { border: 2px solid %5; }"
                             "QComboBox::drop-down { width: 24px; background: %3; border: none;"
                             " border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
                             "QComboBox::drop-down:hover { background: %4; }"
                             "QComboBox QAbstractItemView { background: %6; color: %7;"
                             " selection-background-color: %8; selection-color: %7; }")
                         .arg(css(look.face), css(look.text), css(look.arrow), css(look.arrow_hover),
                              css(theme::ACCENT_DARK), css(theme::CARD), css(theme::TEXT_PRI),
                              css(theme::CARD_HOVER)));
    return c;
}

void fit_items(QComboBox* combo) {
    const QFontMetrics fm(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
    // The style sheet's padding on both sides, the arrow's box, and a little air.
    const int needed = widest + 2 * 8 + 24 + 8;
    // setFixedWidth() also sets the minimum, so minimumWidth() gives the look's width even before
    // any layout has run. At a width of 160, a widest text of 150 needs 198 and widens the box,
    // while one of 100 needs 148 and changes nothing.
    if (needed > combo->minimumWidth()) combo->setFixedWidth(needed);
}

// The values fill ComboLook by position, so their order must follow its fields. darker(120)
// divides the brightness by 1.2 and darker(150) by 1.5, which makes the arrow's box darker than
// the face and darker still under the mouse.
ComboLook theme_combo(int size, int width) {
    return {theme::COMBO_FACE,
            theme::COMBO_FACE.darker(120),
            theme::COMBO_FACE.darker(150),
            theme::COMBO_TEXT,
            size,
            width};
}

QLineEdit* entry(const QString& placeholder, int width, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    e->setFont(theme::F(12));
    e->setFixedSize(width, 34);
    // The border is 1px with and without focus; only its colour changes, so the text does not
    // shift when the entry is entered.
    e->setStyleSheet(
        QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                " padding: 0 8px; }"
                "QLineEdit:focus { border: 1px solid %4; }")
            .arg(css(theme::INPUT_FACE), css(theme::TEXT_PRI), css(theme::INPUT_BORDER), css(theme::ACCENT)));
    return e;
}

} // namespace kanvio::ui::settings_style
