#include "ui/widgets/segmented_button.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "ui/theme.hpp"
#include "ui/widgets/accessible_button.hpp"

namespace kanvio::ui::widgets {

namespace {
constexpr int TEXT_PAD = 14;
}

Segment::Segment(SegmentedButton* owner, const QString& text) : QAbstractButton(owner), _owner(owner) {
    // Before anything that announces the widget: its interface is made once and kept.
    install_button_accessibility();
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize Segment::sizeHint() const {
    if (!_hint.isValid() || _hint_text != text() || _hint_font != font()) {
        const QFontMetrics fm(font());
        const int width = static_cast<int>(std::ceil(theme::MixedLine(text(), font()).size().width()));
        _hint = {width + 2 * TEXT_PAD, fm.height()};
        _hint_text = text();
        _hint_font = font();
    }
    return _hint;
}

QColor Segment::fill() const {
    const auto& c = _owner->colors();
    if (isChecked()) return _hover ? c.selected_hover : c.selected;
    return _hover ? c.unselected_hover : c.unselected;
}

void Segment::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Segment::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Segment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int r = std::max(0, _owner->radius() - SegmentedButton::BORDER);
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()), r, r);
    if (hasFocus()) {
        p.setPen(QPen(_owner->colors().text, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), r, r);
    }
    // The label stays white in every state, disabled included.
    p.setPen(_owner->colors().text);
    theme::MixedLine(text(), font()).draw(p, rect());
}

SegmentedButton::SegmentedButton(const QStringList& values, QWidget* parent)
    : QWidget(parent), _row(new QHBoxLayout(this)), _radius(theme::RADIUS) {
    _colors = {theme::TEXT_MUT, theme::ACCENT,   theme::ACCENT_DARK,
               theme::TEXT_MUT, theme::TEXT_SEC, theme::ON_ACCENT};
    _row->setContentsMargins(BORDER, BORDER, BORDER, BORDER);
    _row->setSpacing(BORDER);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    set_values(values);
    if (!_segments.empty()) _select(_segments.front());
}

void SegmentedButton::set_values(const QStringList& values) {
    const QString chosen = get();
    int selected = -1;
    for (int i = 0; i < count(); ++i)
        if (_segments[static_cast<std::size_t>(i)]->isChecked()) selected = i;
    while (count() > values.size()) {
        delete _segments.back();
        _segments.pop_back();
    }
    for (int i = 0; i < values.size(); ++i) {
        if (i < count()) {
            _segments[static_cast<std::size_t>(i)]->setText(values[i]);
            continue;
        }
        auto* s = new Segment(this, values[i]);
        s->setObjectName(QString("segment_%1").arg(i));
        s->setFont(font());
        s->setFixedHeight(_height - 2 * BORDER);
        connect(s, &QAbstractButton::clicked, this, [this, s] {
            _select(s);
            emit valueChosen(s->text());
        });
        _row->addWidget(s);
        _segments.push_back(s);
    }
    for (auto* s : _segments)
        s->updateGeometry();
    if (selected < 0 && !chosen.isEmpty()) set(chosen);
    updateGeometry();
}

QStringList SegmentedButton::values() const {
    QStringList out;
    for (auto* s : _segments)
        out << s->text();
    return out;
}

void SegmentedButton::set(const QString& value) {
    Segment* match = nullptr;
    for (auto* s : _segments)
        if (s->text() == value) match = s;
    _select(match);
}

QString SegmentedButton::get() const {
    for (auto* s : _segments)
        if (s->isChecked()) return s->text();
    return {};
}

Segment* SegmentedButton::segment(int index) const {
    return index >= 0 && index < count() ? _segments[static_cast<std::size_t>(index)] : nullptr;
}

void SegmentedButton::_select(Segment* chosen) {
    for (auto* s : _segments) {
        s->setChecked(s == chosen);
        s->update();
    }
}

void SegmentedButton::set_colors(const SegmentColors& colors) {
    _colors = colors;
    update();
    for (auto* s : _segments)
        s->update();
}

void SegmentedButton::set_radius(int radius) {
    _radius = radius;
    update();
}

void SegmentedButton::set_segment_height(int h) {
    _height = h;
    for (auto* s : _segments)
        s->setFixedHeight(h - 2 * BORDER);
    updateGeometry();
}

void SegmentedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        for (auto* s : _segments)
            s->setFont(font());
    QWidget::changeEvent(event);
}

void SegmentedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_colors.face);
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

} // namespace kanvio::ui::widgets
