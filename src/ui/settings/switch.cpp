/*
 * Draws a check box as a sliding switch with its label, while toggling and keyboard handling stay
 * with QCheckBox. paintEvent() replaces the base drawing entirely and derives the picture from the
 * checked, hover, focus and enabled states. sizeHint() and paintEvent() share the same measures
 * and must change together, or the label gets cut off.
 */
#include "ui/settings/switch.hpp"

#include <QPainter>

#include "ui/theme.hpp"

namespace kanvio::ui {

namespace {
constexpr int TRACK_W = 36;
constexpr int TRACK_H = 18;
constexpr int KNOB_INSET = 3;
constexpr int TEXT_GAP = 8;
constexpr int HEIGHT = 24;
const QColor KNOB{0x5C, 0x5C, 0x5C}; // the base theme's knob
const QColor KNOB_HOVER{0x33, 0x33, 0x33};
} // namespace

SettingsSwitch::SettingsSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setFont(theme::F(12));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
}

QSize SettingsSwitch::sizeHint() const {
    // A label 100 wide gives 36 + 8 + 100 + 2 = 146, and no label gives 38. The extra 2 leave one
    // pixel on each side of the track for the focus ring.
    const int text_w = text().isEmpty() ? 0 : TEXT_GAP + fontMetrics().horizontalAdvance(text());
    return {TRACK_W + text_w + 2, std::max(HEIGHT, fontMetrics().height())};
}

// The whole widget reacts to a click, including the gap between track and label.
bool SettingsSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void SettingsSwitch::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QCheckBox::enterEvent(event);
}

void SettingsSwitch::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QCheckBox::leaveEvent(event);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - TRACK_H) / 2.0, TRACK_W, TRACK_H);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::ACCENT : theme::BORDER);
    p.drawRoundedRect(track, TRACK_H / 2.0, TRACK_H / 2.0);

    // The knob is 18 - 6 = 12 across. The track spans x from 1 to 37, so the knob starts at 4 when
    // off and at 37 - 3 - 12 = 22 when on.
    const qreal d = TRACK_H - 2 * KNOB_INSET;
    const qreal x = isChecked() ? track.right() - KNOB_INSET - d : track.left() + KNOB_INSET;
    p.setBrush(_hover ? KNOB_HOVER : KNOB);
    p.drawEllipse(QRectF(x, track.top() + KNOB_INSET, d, d));

    // The base class is not painting, so without this ring keyboard users would not see where the
    // focus is.
    if (hasFocus()) {
        p.setPen(QPen(theme::ACCENT_DARK, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), TRACK_H / 2.0 + 1, TRACK_H / 2.0 + 1);
    }

    p.setPen(isEnabled() ? theme::TEXT_PRI : theme::TEXT_MUT);
    p.setFont(font());
    const QRect text_rect(TRACK_W + 1 + TEXT_GAP, 0, width() - TRACK_W - 1 - TEXT_GAP, height());
    p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kanvio::ui
