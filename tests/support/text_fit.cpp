/*
 * Finds texts in a window or menu that cannot be read in full and returns a description of each
 * problem. text_fit_problems() walks the window's visible descendants, checks each for cut text
 * and for parts outside its ancestors, and gathers those that carry text; it then compares these
 * in pairs for overlap. The helpers answer with an empty string when there is nothing to report.
 * Everything is measured from size hints, font metrics and current geometry, so the layout must be
 * done before the call.
 */
#include "support/text_fit.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTextDocument>

namespace kanvio::test {

namespace {

// Rounding of fractional scales may cost a text one pixel without cutting a glyph.
constexpr int SLACK = 1;

// The text as a reader sees it: a rich label goes through a text document to lose its markup, so
// one made only of tags counts as empty. A combo box gives its current entry, and other kinds of
// widget give nothing.
QString shown_text(const QWidget* w) {
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (Qt::mightBeRichText(l->text()) && l->textFormat() != Qt::PlainText) {
            QTextDocument doc;
            doc.setHtml(l->text());
            return doc.toPlainText();
        }
        return l->text();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    return {};
}

QString name_of(const QWidget* w) {
    QString text = shown_text(w).simplified();
    // 57 characters and three dots make the limit of 60.
    if (text.size() > 60) text = text.left(57) + "...";
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), text, w->objectName());
}

// Line edits are left out on purpose of the cut-off and overlap checks; only their placeholder is
// measured, by placeholder_cut().
bool carries_text(const QWidget* w) {
    return (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
            qobject_cast<const QComboBox*>(w)) &&
           !shown_text(w).trimmed().isEmpty();
}

// The width the text needs beyond what its widget gives it, or nothing.
QString cut_off(QWidget* w) {
    // The slack is already in `width`: a widget of 100 px passes with a need of 101 and is
    // reported at 102.
    const int width = w->width() + SLACK;
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // A wrapping label adapts to its width, so what can run short is the height at that width.
        if (l->wordWrap()) {
            if (l->heightForWidth(l->width()) > l->height() + SLACK)
                return QStringLiteral("its wrapped text needs %1 px of height, it has %2")
                    .arg(l->heightForWidth(l->width()))
                    .arg(l->height());
            return {};
        }
        if (l->sizeHint().width() > width)
            return QStringLiteral("its text needs %1 px, it has %2")
                .arg(l->sizeHint().width())
                .arg(w->width());
        return {};
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        // Its hint is the widest entry's: any entry chosen is shown whole.
        if (c->sizeHint().width() > width)
            return QStringLiteral("its widest entry needs %1 px, it has %2")
                .arg(c->sizeHint().width())
                .arg(w->width());
        return {};
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // The hint of a push button is at least a style's minimum width, wider than many a
        // short text: the text and the icon with the hint's padding are what must fit.
        const QFontMetrics fm(b->font());
        QString text = b->text();
        // The mnemonic marker is not drawn as a character and must not add to the width.
        text.remove(QLatin1Char('&'));
        // A button's text may have several lines; the widest one decides.
        int needed = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            needed = std::max(needed, fm.horizontalAdvance(line));
        if (!b->icon().isNull()) needed += b->iconSize().width() + 4;
        const int padding = b->sizeHint().width() - needed;
        // Padding counts only when it is plausible as such. A text of 50 px with a hint of 80
        // leaves 30, so 80 px are needed; a text of 20 px with the same hint leaves 60, which is
        // taken for the style's minimum width, and 20 px are enough.
        if (padding > 0 && padding < 40) needed += padding;
        if (needed > width)
            return QStringLiteral("its text needs %1 px, it has %2").arg(needed).arg(w->width());
    }
    return {};
}

QString placeholder_cut(QLineEdit* e) {
    const QString text = e->placeholderText();
    // A placeholder is drawn only while the field is empty, so a filled field has nothing to
    // check.
    if (text.isEmpty() || !e->text().isEmpty()) return {};
    const int room = e->contentsRect().width() - e->textMargins().left() - e->textMargins().right() - 4;
    const int needed = QFontMetrics(e->font()).horizontalAdvance(text);
    if (needed > room + SLACK)
        return QStringLiteral("QLineEdit placeholder \"%1\" (%2): needs %3 px, it has %4")
            .arg(text, e->objectName())
            .arg(needed)
            .arg(room);
    return {};
}

// The part of `w` outside an ancestor that shows it. A scroll area's content may be taller
// than its viewport (that is what scrolling is for), never wider.
QString outside_parent(QWidget* w, QWidget* window) {
    bool scrolled = false;
    // Goes from the parent up to and including `window`; for a top-level window the stop value is
    // null.
    for (QWidget* a = w->parentWidget(); a && a != window->parentWidget(); a = a->parentWidget()) {
        const QRect r(w->mapTo(a, QPoint(0, 0)), w->size());
        // A viewport is known by its parent: a scroll area that names this very widget as its
        // viewport().
        const bool viewport = a->parentWidget() && qobject_cast<QAbstractScrollArea*>(a->parentWidget()) &&
                              static_cast<QAbstractScrollArea*>(a->parentWidget())->viewport() == a;
        if (viewport) scrolled = true;
        // QRect::right() is the last column inside, left + width - 1. In an ancestor 200 px wide,
        // a right edge of 199 fits, 200 passes by the slack and 201 is reported. The left side has
        // no slack.
        if (r.left() < 0 || r.right() > a->width() - 1 + SLACK)
            return QStringLiteral("spans x %1..%2 of %3 (%4 px wide)")
                .arg(r.left())
                .arg(r.right())
                .arg(QString::fromLatin1(a->metaObject()->className()) + " " + a->objectName())
                .arg(a->width());
        // `scrolled` is set earlier in the same round, so a viewport is checked for width but not
        // for height. Ancestors below the viewport are still checked both ways.
        if (!scrolled && (r.top() < 0 || r.bottom() > a->height() - 1 + SLACK))
            return QStringLiteral("spans y %1..%2 of %3 (%4 px high)")
                .arg(r.top())
                .arg(r.bottom())
                .arg(QString::fromLatin1(a->metaObject()->className()) + " " + a->objectName())
                .arg(a->height());
        if (scrolled) break; // the viewport itself clips; the content's place in it is the scroll
    }
    return {};
}

} // namespace

QStringList text_fit_problems(QWidget* window) {
    QStringList problems;
    std::vector<QWidget*> shown;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Asks whether the widget would show if `window` did, so the window itself need not be on
        // screen, while hidden pages are skipped.
        if (!w->isVisibleTo(window)) continue;
        // Content wider than its viewport is reported for the area itself, whether or not a text
        // in it reaches past the edge.
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget())
            if (area->widget()->width() > area->viewport()->width() + SLACK)
                problems << QStringLiteral("%1 (%2): its content is %3 px wide, its viewport %4 px")
                                .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName())
                                .arg(area->widget()->width())
                                .arg(area->viewport()->width());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (const QString p = placeholder_cut(e); !p.isEmpty()) problems << p;
        }
        // Only widgets with a text of their own go on to the remaining checks and into the overlap
        // comparison.
        if (!carries_text(w)) continue;
        shown.push_back(w);
        if (const QString c = cut_off(w); !c.isEmpty()) problems << name_of(w) + ": cut off: " + c;
        if (const QString o = outside_parent(w, window); !o.isEmpty())
            problems << name_of(w) + ": outside: " + o;
    }
    // Two texts on top of each other (one inside the other, as a button's own label, is fine).
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            QWidget* a = shown[i];
            QWidget* b = shown[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            // Both rectangles are mapped to the window, as positions relative to different parents
            // could not be compared.
            const QRect ra(a->mapTo(window, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(window, QPoint(0, 0)), b->size());
            const QRect both = ra.intersected(rb);
            // Both sides must exceed the slack: neighbours sharing a 1 px edge pass, a shared
            // patch of 2 by 2 px is reported.
            if (both.width() > SLACK && both.height() > SLACK)
                problems << name_of(a) + " overlaps " + name_of(b);
        }
    return problems;
}

QStringList menu_fit_problems(QMenu* menu) {
    QStringList problems;
    const QFontMetrics fm(menu->font());
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        // An action is not a widget, so its place comes from the menu's own layout.
        const QRect r = menu->actionGeometry(a);
        // remove() changes the string in place, so it works on a copy and leaves the text for the
        // message whole.
        const int needed = fm.horizontalAdvance(QString(a->text()).remove(QLatin1Char('&')));
        // Two ways to fail: the text is wider than its item, or the item runs past the menu's
        // right edge. In a menu 150 px wide, an item ending at 150 passes and one ending at 151 is
        // reported.
        if (needed > r.width() + SLACK || r.right() > menu->width() - 1 + SLACK)
            problems << QStringLiteral("menu item \"%1\": needs %2 px, has %3")
                            .arg(a->text())
                            .arg(needed)
                            .arg(r.width());
    }
    return problems;
}

} // namespace kanvio::test
