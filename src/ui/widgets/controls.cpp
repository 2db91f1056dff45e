#include "ui/widgets/controls.hpp"

#include <QLabel>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace kanvio::ui::widgets {

using theme::css;

QLabel* label(const QString& text, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::F(size));
    l->setStyleSheet(QString("QLabel { color: %1; background: transparent; }").arg(css(color)));
    l->setAccessibleName(text);
    return l;
}

void fill_background(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void dress_button(QPushButton* b, const QString& text, const ButtonLook& look) {
    b->setFont(theme::F(look.size));
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(look.height);
    if (look.width > 0) b->setFixedWidth(look.width);
    const int radius = std::min(look.radius, look.height / 2);
    // "#RRGGBB" has no alpha: a see-through face is named as such.
    const QString face = look.face.alpha() == 0 ? QString("transparent") : css(look.face);
    const QString border = look.border ? QString("1px solid %1").arg(css(*look.border)) : QString("none");
    b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                             " padding: 0 %5px; }"
                             "QPushButton:hover { background: %6; }"
                             "QPushButton:disabled { color: %7; }"
                             "QPushButton:focus { border: %8px solid %9; }")
                         .arg(face, css(look.text), border)
                         .arg(radius)
                         .arg(look.padding)
                         .arg(css(look.hover), css(look.disabled_text))
                         .arg(look.focus_width)
                         .arg(css(look.focus)));
}

void SymbolButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    p.setPen(palette().color(foregroundRole()));
    theme::MixedLine(text(), font()).draw(p, rect());
}

} // namespace kanvio::ui::widgets
