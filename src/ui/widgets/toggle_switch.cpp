#include "ui/widgets/toggle_switch.hpp"

#include <QPainter>

#include "ui/theme.hpp"
#include "ui/widgets/accessible_button.hpp"

namespace kanvio::ui::widgets {

namespace {
constexpr int LABEL_GAP = 6;
// The knob of the blue base theme in its light mode (X11 gray36, gray20 under the pointer).
const QColor KNOB{0x5C, 0x5C, 0x5C};
const QColor KNOB_HOVER{0x33, 0x33, 0x33};
} // namespace

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent), _track_off(theme::BORDER), _track_on(theme::ACCENT),
      _text_color(theme::TEXT_SEC) {
    // Before anything that announces the widget: its interface is made once and kept.
    install_button_accessibility();
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
}

void ToggleSwitch::set_track_colors(const QColor& off, const QColor& on) {
    _track_off = off;
    _track_on = on;
    update();
}

void ToggleSwitch::set_text_color(const QColor& c) {
    _text_color = c;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics fm(font());
    const int text_w = text().isEmpty() ? 0 : LABEL_GAP + fm.horizontalAdvance(text());
    return {TRACK_W + text_w + 2, std::max(TRACK_H + 4, fm.height())};
}

void ToggleSwitch::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleSwitch::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - TRACK_H) / 2.0, TRACK_W, TRACK_H);
    p.setPen(Qt::NoPen);
    p.setBrush(track_color());
    p.drawRoundedRect(track, TRACK_H / 2.0, TRACK_H / 2.0);
    const qreal knob_d = TRACK_H - 4;
    const qreal knob_x = isChecked() ? track.right() - 2 - knob_d : track.left() + 2;
    p.setBrush(_hover ? KNOB_HOVER : KNOB);
    p.drawEllipse(QRectF(knob_x, track.top() + 2, knob_d, knob_d));
    if (hasFocus()) {
        p.setPen(QPen(theme::ACCENT_DARK, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), TRACK_H / 2.0 + 1, TRACK_H / 2.0 + 1);
    }
    if (!text().isEmpty()) {
        p.setPen(_text_color);
        p.setFont(font());
        const QRect text_rect(TRACK_W + 1 + LABEL_GAP, 0, width() - TRACK_W - 1 - LABEL_GAP, height());
        p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

} // namespace kanvio::ui::widgets
