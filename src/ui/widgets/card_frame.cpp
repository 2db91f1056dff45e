#include "ui/widgets/card_frame.hpp"

#include <QPainter>
#include <QPainterPath>

#include "ui/theme.hpp"

namespace kanvio::ui::widgets {

CardFrame::CardFrame(QWidget* parent)
    : QWidget(parent), _face(theme::CARD), _border_color(theme::BORDER), _radius(theme::RADIUS) {}

void CardFrame::set_face(const QColor& face) {
    if (face == _face) return;
    _face = face;
    update();
}

void CardFrame::set_border(const QColor& color, int width) {
    _border_color = color;
    _border_width = width;
    update();
}

void CardFrame::set_radius(int radius) {
    _radius = radius;
    update();
}

void CardFrame::paint_frame(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the widget's rectangle, centred on a half-pixel inset.
    const qreal half = _border_width / 2.0;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(_border_width > 0 ? QPen(_border_color, _border_width) : Qt::NoPen);
    p.setBrush(_face);
    p.drawRoundedRect(r, _radius, _radius);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_frame(p);
}

} // namespace kanvio::ui::widgets
