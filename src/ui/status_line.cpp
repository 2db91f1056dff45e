#include "ui/status_line.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "ui/theme.hpp"

namespace kanvio::ui {

namespace {

const QString WARNING_SIGN = QString::fromUtf8("⚠");

// A button to screen readers: its name is the line's text, and "Press" activates it.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        auto* line = static_cast<StatusLine*>(widget());
        if (t == QAccessible::Name) return line->text();
        if (t == QAccessible::Description) return line->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) emit static_cast<StatusLine*>(widget())->activated();
    }
};

QAccessibleInterface* make_accessible(const QString& key, QObject* object) {
    if (key == QLatin1String("kanvio::ui::StatusLine"))
        if (auto* line = qobject_cast<StatusLine*>(object)) return new StatusLineAccessible(line);
    return nullptr;
}

} // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    // Every time: installing twice adds nothing, and a new application object may have
    // started from an empty list.
    QAccessible::installFactory(make_accessible);
    // The label's construction may already have made (and cached) a plain label's interface.
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(this);
        cached != nullptr && cached->role() != QAccessible::Button)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    // It names spaces and the service's reasons: never markup.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::F(11));
    setText({});
}

void StatusLine::setText(const QString& text) {
    _problem = text.startsWith(WARNING_SIGN);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, _problem ? theme::WARNING_TEXT : theme::TEXT_MUT);
    setPalette(p);
    QLabel::setText(text);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    _update_tooltip();
    emit textShown();
}

void StatusLine::set_description(const QString& text) {
    _description = text;
    setAccessibleDescription(text);
    _update_tooltip();
}

void StatusLine::_update_tooltip() {
    // A problem may be elided on screen: the tooltip says it in full.
    setToolTip(_problem ? text() + QLatin1Char('\n') + _description : _description);
}

QStringList StatusLine::_lines(int width) const {
    const QFontMetrics fm = fontMetrics();
    const QString& t = text();
    if (width <= 0 || fm.horizontalAdvance(t) <= width) return {t};
    // Best before the hint in parentheses or "ほか N 件", so neither is cut in two; else
    // where the text may break (between words, or between any two Japanese characters).
    qsizetype cut = -1;
    for (const QString& mark :
         {QCoreApplication::translate("Health", " ほか ",
                                      "where a status line may break: the start of \" ほか %1 件\""),
          QCoreApplication::translate("Health", "（",
                                      "where a status line may break: the start of a hint")}) {
        const qsizetype at = t.lastIndexOf(mark);
        if (at > 0 && fm.horizontalAdvance(t.left(at)) <= width) cut = std::max(cut, at);
    }
    if (cut < 0) {
        QTextLayout layout(t, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        cut = first.textStart() + first.textLength();
        layout.endLayout();
    }
    // Two lines at most: the rest is elided in the middle, so "ほか N 件" stays in sight.
    return {t.left(cut).trimmed(), fm.elidedText(t.mid(cut).trimmed(), Qt::ElideMiddle, width)};
}

int StatusLine::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int lines = static_cast<int>(_lines(width - m.left() - m.right()).size());
    return std::max(QLabel::minimumSizeHint().height(),
                    lines * fontMetrics().lineSpacing() + m.top() + m.bottom());
}

QSize StatusLine::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("⚠ …")) + 4, QLabel::minimumSizeHint().height()};
}

void StatusLine::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated();
}

void StatusLine::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit activated();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void StatusLine::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QRect area = contentsRect();
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, _lines(area.width()).join(QLatin1Char('\n')));
    if (!hasFocus()) return;
    // The keyboard's place: a dotted frame, as buttons of the platform style draw it.
    QPen pen(theme::ACCENT);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kanvio::ui
