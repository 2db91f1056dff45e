/*
 * Draws one issue as a card and handles its mouse, keyboard and screen reader input. The
 * constructor turns the record into ready strings; _layout() computes the rectangles for a width
 * and caches them, and painting, hit testing and child placement all read that one result, so what
 * is seen and what is clicked agree. Only the pin button is a child from the start: an editable
 * memo is painted as text until open_memo_box() creates the editor. Opening, pinning and saving
 * are left to the callbacks in the options.
 */
#include "ui/issue_card.hpp"

#include <QCoreApplication>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTextBlock>
#include <algorithm>
#include <vector>

#include "ui/local_dates.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace {

// Sizes at base scaling.
constexpr int STRIP_W = 5;
constexpr int PAD_X = 12;
constexpr int HEADER_TOP = 10, HEADER_BOTTOM = 2;
constexpr int TITLE_TOP = 2, TITLE_BOTTOM = 6;
constexpr int FOOTER_BOTTOM = 10;
constexpr int MEMO_H = 56, MEMO_BOTTOM = 10, MEMO_RADIUS = 8;
constexpr int LINE_H = 28; // the least height of a one-line text
constexpr int PIN_W = 64, PIN_H = 24;
constexpr int TAG_H = 26, TAG_RADIUS = 8, TAG_BORDER = 2, TAG_PAD = 10, TAG_GAP = 6, LABEL_GAP = 8;
constexpr int TITLE_WRAP = 390;

// Fonts and metrics shared by every card; they live as long as the application object, so
// a later application never sees fonts of an earlier one.
class CardStyle : public QObject {
public:
    explicit CardStyle(QObject* parent)
        : QObject(parent), meta(theme::F(10)), small(theme::F(11)), title(theme::F(14)), memo(theme::F(12)),
          meta_fm(meta), small_fm(small), title_fm(title), memo_fm(memo) {}
    // The fonts must stay declared before the metrics: members are initialised in declaration
    // order, and each QFontMetrics is built from its font.
    QFont meta, small, title, memo;
    QFontMetrics meta_fm, small_fm, title_fm, memo_fm;

    // The pin button's label, drawn once for each look and kept: the pin is a colour emoji,
    // whose font holds its glyphs as PNG images, decoded again for every button drawn.
    QPixmap pin_label(const QString& text, const QColor& color, const QFont& font, QSize size,
                      qreal ratio) const {
        // The key holds all the inputs that change the pixels. The button's face is not among
        // them, since the label is transparent, so hovering reuses the same pixmap.
        const QString key = QStringLiteral("%1|%2|%3|%4x%5@%6")
                                .arg(text, color.name(QColor::HexArgb), font.key())
                                .arg(size.width())
                                .arg(size.height())
                                .arg(ratio);
        if (const auto found = _pin_labels.constFind(key); found != _pin_labels.cend()) return *found;
        // Allocated in device pixels but drawn in logical ones: at a ratio of 1.5 a 64x24 label
        // takes 96x36 pixels and stays sharp.
        QPixmap label(size * ratio);
        label.setDevicePixelRatio(ratio);
        label.fill(Qt::transparent);
        QPainter p(&label);
        p.setPen(color);
        theme::MixedLine(text, font).draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
        p.end();
        // The whole cache is dropped at 16 entries, which bounds it without tracking use; the
        // labels still needed are drawn again on demand.
        if (_pin_labels.size() >= 16) _pin_labels.clear(); // a few looks; more only as the scale changes
        _pin_labels.insert(key, label);
        return label;
    }

private:
    mutable QHash<QString, QPixmap> _pin_labels;
};

// The application object owns the style. When it is destroyed the QPointer becomes null, and the
// next call builds a new style for the new application. A QApplication must therefore exist before
// the first card is made.
const CardStyle& card_style() {
    static QPointer<CardStyle> s;
    if (!s) s = new CardStyle(QCoreApplication::instance());
    return *s;
}

// What a screen reader reads for a card, and what pressing it does (open the issue).
class IssueCardAccessible : public QAccessibleWidget {
public:
    explicit IssueCardAccessible(IssueCard* card) : QAccessibleWidget(card, QAccessible::ListItem) {}
    // The cast holds because the constructor accepts nothing but an IssueCard.
    IssueCard* card() const { return static_cast<IssueCard*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return card()->title_text();
        if (t == QAccessible::Description) return card()->accessible_description();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        // Press is put first, ahead of the actions every widget has.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            card()->_on_title_click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt offers each factory the class names of an object in turn; returning null for the others lets
// Qt go on to the next factory or its own default.
QAccessibleInterface* card_accessible_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(IssueCard::staticMetaObject.className()))
        if (auto* card = qobject_cast<IssueCard*>(object)) return new IssueCardAccessible(card);
    return nullptr;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The store keeps a missing updater or assignee as no name; the card names the absence in
// the user's language, and shows a real name as it is, whatever it reads.
QString updater_name(const std::string& name) {
    return name.empty() ? QCoreApplication::translate("IssueCard", "不明") : q(name);
}
QString assignee_name(const std::string& name) {
    return name.empty() ? QCoreApplication::translate("IssueCard", "未設定") : q(name);
}

} // namespace

// --- pin button ---

PinButton::PinButton(bool pinned, QWidget* parent) : QAbstractButton(parent), _pinned(pinned) {
    setObjectName("pin_btn");
    setText(pinned ? QCoreApplication::translate("IssueCard", "📌 解除") : QString::fromUtf8("📌"));
    setAccessibleName(pinned ? QCoreApplication::translate("IssueCard", "ピン留め解除")
                             : QCoreApplication::translate("IssueCard", "ピン留め"));
    // The label is drawn with this font and it is part of the cache key, so the buttons of all
    // cards share their pixmaps.
    setFont(card_style().small);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The hover flag is kept by the enter and leave events, which repaint because this colour depends
// on it.
QColor PinButton::face() const {
    if (_pinned) return _hover ? theme::PIN_HOVER : theme::ACCENT_PIN;
    return _hover ? theme::CARD_HOVER : theme::BORDER;
}

QColor PinButton::text_color() const {
    return _pinned ? theme::ON_ACCENT : theme::TEXT_SEC;
}

void PinButton::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PinButton::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius is held to half the height: at the button's 24 pixels it can be 12 at most, which
    // gives round ends.
    const qreal r = std::min<qreal>(theme::RADIUS, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(face());
    p.drawRoundedRect(QRectF(rect()), r, r);
    if (hasFocus()) {
        p.setPen(QPen(theme::ACCENT_DARK, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), r - 1, r - 1);
    }
    p.drawPixmap(rect(), card_style().pin_label(text(), text_color(), font(), size(), devicePixelRatioF()));
}

// --- memo box ---

MemoBox::MemoBox(IssueCard* card) : QPlainTextEdit(card), _card(card) {
    setObjectName("memo_box");
    setAccessibleName(QCoreApplication::translate("IssueCard", "メモ"));
    setFont(card_style().memo);
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next widget instead of typing a tab into the memo, so keyboard users can
    // leave the box.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(2);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, theme::INPUT_FACE);
    pal.setColor(QPalette::Text, theme::TEXT_PRI);
    setPalette(pal);
}

QString MemoBox::memo_text() const {
    // The raw text keeps no-break spaces as typed; only the editor's own paragraph and
    // line separators become line breaks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void MemoBox::focusOutEvent(QFocusEvent* event) {
    // The editor handles the event first, then the card saves. This runs on every loss of focus,
    // whether or not the text was changed.
    QPlainTextEdit::focusOutEvent(event);
    _card->_on_memo_blur();
}

// --- card ---

struct IssueCard::Layout {
    int width = -1;
    int height = 0;
    QRect header, pin, title, footer, memo;
    int wrap = 0;
    QTextLayout title_layout;
    int title_text_h = 0;
    std::vector<QRect> tags; // type, status (only those shown)
};

IssueCard::IssueCard(QWidget* parent, db::IssueRecord issue, Options options)
    : CardFrame(parent), _issue(std::move(issue)), _opt(std::move(options)) {
    // Installed again for every card: an application object that ends takes its factories
    // with it, and installing one that is there already does nothing.
    QAccessible::installFactory(card_accessible_factory);
    setObjectName("issue_card");
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The height follows the width (the title wraps); the list lays cards out by it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // From here on the record is read through _issue, because the parameter was moved from. A card
    // reads "[acme]  KAN" followed by the date, if there is one.
    _meta = QString("[%1]  %2").arg(q(_issue.space), q(_issue.projectKey));
    if (!_issue.updated.empty()) _meta += "  " + _fmt_date(_issue.updated);
    _title = q(_issue.summary);
    _type = q(_issue.issueType);
    _status = q(_issue.status);
    // In the pinned view _updater stays empty, and an empty string is what the layout, the
    // painting and the description take as "not shown".
    if (!_opt.is_pinned_view)
        _updater = QCoreApplication::translate("IssueCard", "更新: ") + updater_name(_issue.updater);
    _assignee = QCoreApplication::translate("IssueCard", "担当: ") + assignee_name(_issue.assignee);

    // An editable memo area is there even when the memo is empty, so there is somewhere to click.
    // A read-only one appears only when it has text.
    const bool has_memo = _issue.memo && !_issue.memo->empty();
    if (_opt.is_pinned_view || _opt.memo_editable)
        _memo_kind = MemoKind::Editable;
    else if (has_memo)
        _memo_kind = MemoKind::ReadOnly;

    _pin_btn = new PinButton(_opt.is_pinned, this);
    connect(_pin_btn, &QAbstractButton::clicked, this, [this] { _on_pin_click(); });
    setAccessibleName(_title);
}

// Creates the editor on first need and returns the same one afterwards. Returns null when the card
// has no memo area or a read-only one, so callers must check _memo_kind or the result.
MemoBox* IssueCard::open_memo_box() {
    if (_memo_box || _memo_kind != MemoKind::Editable) return _memo_box;
    _memo_box = new MemoBox(this);
    if (_issue.memo && !_issue.memo->empty()) _memo_box->setPlainText(q(*_issue.memo));
    _place_children();
    // In the focus chain right after the pin button, as if it had always been there.
    QWidget::setTabOrder(_pin_btn, _memo_box);
    _memo_box->show();
    return _memo_box;
}

QRect IssueCard::memo_rect() const {
    return _layout(width()).memo;
}

// Defined here, where Layout is complete, because the cache's unique_ptr needs the full type to
// delete it.
IssueCard::~IssueCard() = default;

QColor IssueCard::palette_card() {
    return theme::CARD;
}

QString IssueCard::_fmt_date(const std::string& updated) {
    return local_dates::card_date(updated);
}

QString IssueCard::memo_text() const {
    // Once the editor exists it holds the current text, including typing not yet saved, so it
    // takes precedence over the record.
    if (_memo_box) return _memo_box->memo_text();
    if (_memo_kind != MemoKind::None && _issue.memo) return q(*_issue.memo);
    return {};
}

QColor IssueCard::strip_color() const {
    return _opt.is_pinned ? theme::ACCENT_PIN : theme::ACCENT;
}

QColor IssueCard::title_color() const {
    return _title_hover ? theme::ACCENT : theme::TEXT_PRI;
}

QString IssueCard::accessible_description() const {
    QStringList parts{_meta, _title};
    for (const QString* s : {&_type, &_status, &_updater, &_assignee})
        if (!s->isEmpty()) parts << *s;
    if (_opt.is_pinned) parts << QCoreApplication::translate("IssueCard", "ピン留め済み");
    const QString memo = memo_text();
    if (!memo.isEmpty()) parts << QCoreApplication::translate("IssueCard", "メモ: ") + memo;
    return parts.join('\n');
}

// There is one cache entry, and a call with another width overwrites it in place. A reference
// returned earlier then shows the new width's values, so don't hold one across a call with a
// different width. The strings and the memo kind are not part of the check: they must not change
// after the first call.
const IssueCard::Layout& IssueCard::_layout(int width) const {
    if (_cache && _cache->width == width) return *_cache;
    // Text, font and wrap mode are set once; later calls for other widths only break the lines
    // again.
    if (!_cache) {
        _cache = std::make_unique<Layout>();
        _cache->title_layout.setText(_title);
        _cache->title_layout.setFont(card_style().title);
        QTextOption opt(Qt::AlignLeft);
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        _cache->title_layout.setTextOption(opt);
    }
    Layout& l = *_cache;
    l.width = width;
    const int left = STRIP_W + PAD_X;
    // A 480 pixel card has left = 5 + 12 = 17 and inner_w = 480 - 17 - 12 = 451, which puts the
    // pin button at x = 17 + 451 - 64 = 404. Very narrow widths give 0 rather than a negative
    // size.
    const int inner_w = std::max(0, width - left - PAD_X);
    int y = HEADER_TOP;
    l.header = QRect(left, y, inner_w, LINE_H);
    l.pin = QRect(left + inner_w - PIN_W, y + (LINE_H - PIN_H) / 2, PIN_W, PIN_H);
    y += LINE_H + HEADER_BOTTOM + TITLE_TOP;

    // Titles wrap at 390 pixels, or sooner when the card is narrower than that. Lines are
    // broken again only when that width changes: the layout asks for many card widths.
    const int wrap = std::max(40, std::min(TITLE_WRAP, inner_w));
    if (wrap != l.wrap) {
        l.wrap = wrap;
        l.title_layout.beginLayout();
        qreal text_h = 0;
        for (;;) {
            QTextLine line = l.title_layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(wrap);
            line.setPosition(QPointF(0, text_h));
            text_h += line.height();
        }
        l.title_layout.endLayout();
        // Rounded up so that the last line is not cut by a fraction of a pixel.
        l.title_text_h = static_cast<int>(std::ceil(text_h));
    }
    const int title_h = std::max(LINE_H, l.title_text_h);
    l.title = QRect(left, y, inner_w, title_h);
    y += title_h + TITLE_BOTTOM;

    // Empty tags are skipped, so an index here counts the tags shown, not the kinds: without a
    // type, the status is tags[0]. Painting and _hover_tag use the same numbering.
    l.tags.clear();
    int x = left;
    for (const QString* tag : {&_type, &_status}) {
        if (tag->isEmpty()) continue;
        const int w = card_style().small_fm.horizontalAdvance(*tag) + 2 * TAG_PAD;
        l.tags.emplace_back(x, y + (LINE_H - TAG_H) / 2, w, TAG_H);
        x += w + TAG_GAP;
    }
    const bool footer = !l.tags.empty() || !_updater.isEmpty() || !_assignee.isEmpty();
    l.footer = QRect(left, y, inner_w, footer ? LINE_H : 0);
    // With a one-line title the footer starts at 42 + 28 + 6 = 76, and y becomes 76 + 28 + 10 =
    // 114. That is the height without a memo; the memo area adds 56 + 10 and makes it 180.
    y += l.footer.height() + FOOTER_BOTTOM;
    if (_memo_kind != MemoKind::None) {
        l.memo = QRect(left, y, inner_w, MEMO_H);
        y += MEMO_H + MEMO_BOTTOM;
    } else {
        l.memo = QRect();
    }
    l.height = y;
    return l;
}

int IssueCard::heightForWidth(int width) const {
    return _layout(width).height;
}

QSize IssueCard::sizeHint() const {
    // A card not laid out yet has the toolkit's small default width; hint at a usual one.
    const int w = width() > 200 ? width() : 480;
    // Asking for another width than the card's own leaves the cache at that width; the next
    // _layout(width()) computes it again.
    return {w, heightForWidth(w)};
}

QSize IssueCard::minimumSizeHint() const {
    // 5 + 24 + 64 + 40 = 133 pixels wide: the strip, both paddings, the pin button and a little of
    // the meta line. The height is left to heightForWidth().
    return {STRIP_W + 2 * PAD_X + PIN_W + 40, 0};
}

QRect IssueCard::title_rect() const {
    return _layout(width()).title;
}

void IssueCard::resizeEvent(QResizeEvent* event) {
    CardFrame::resizeEvent(event);
    _place_children();
}

// Must run whenever the width changes or the editor is created, as the children have no layout
// manager to place them.
void IssueCard::_place_children() {
    const Layout& l = _layout(width());
    _pin_btn->setGeometry(l.pin);
    // Inside the drawn border, clear of its rounded corners.
    if (_memo_box) _memo_box->setGeometry(l.memo.adjusted(3, 3, -3, -3));
}

void IssueCard::paintEvent(QPaintEvent*) {
    const Layout& l = _layout(width());
    const CardStyle& s = card_style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Face, then the strip clipped to the rounded shape, then the border over both.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, radius(), radius());
    p.fillPath(shape, face());
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, STRIP_W, height()), strip_color());
    p.restore();
    p.setPen(QPen(border_color(), border_width()));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    if (hasFocus()) {
        p.setPen(QPen(theme::ACCENT, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius() - 1, radius() - 1);
    }

    // Header: the meta line, shortened rather than pushed under the pin button.
    p.setFont(s.meta);
    p.setPen(theme::TEXT_SEC);
    // At 480 pixels the line may take 404 - 8 - 17 = 379 pixels before it is elided.
    const int meta_w = std::max(0, l.pin.left() - LABEL_GAP - l.header.left());
    p.drawText(QRect(l.header.left(), l.header.top(), meta_w, l.header.height()),
               Qt::AlignLeft | Qt::AlignVCenter, s.meta_fm.elidedText(_meta, Qt::ElideRight, meta_w));

    // Title, vertically centred in its row when it is a single short line.
    p.setPen(title_color());
    // A 20 pixel text in the 28 pixel row starts 4 pixels down; a wrapped title fills its row and
    // starts at the top.
    const qreal title_y = l.title.top() + (l.title.height() - l.title_text_h) / 2.0;
    p.save();
    p.setClipRect(l.title);
    l.title_layout.draw(&p, QPointF(l.title.left(), title_y));
    p.restore();

    // Footer: tags, then the people.
    p.setFont(s.small);
    int x = l.footer.left();
    const QString* tag_texts[] = {&_type, &_status};
    const QColor tag_colors[] = {theme::TAG_TYPE, theme::TAG_STATUS};
    // i walks through type and status, tag_i through the rectangles, which exist only for the tags
    // that are not empty.
    std::size_t tag_i = 0;
    for (int i = 0; i < 2; ++i) {
        if (tag_texts[i]->isEmpty()) continue;
        const QRect r = l.tags[tag_i];
        // The pen is centred on the outline, so half its width is taken off to keep the border
        // inside the tag's rectangle.
        const qreal half = TAG_BORDER / 2.0;
        p.setPen(QPen(tag_colors[i], TAG_BORDER));
        p.setBrush(_hover_tag == static_cast<int>(tag_i) ? theme::CARD_HOVER : theme::CARD);
        p.drawRoundedRect(QRectF(r).adjusted(half, half, -half, -half), TAG_RADIUS, TAG_RADIUS);
        p.drawText(r, Qt::AlignCenter, *tag_texts[i]);
        // QRect::right() is the last pixel inside, hence the + 1. A tag at 17 that is 50 wide ends
        // at 66, and the next item starts at 73, as in _layout().
        x = r.right() + 1 + TAG_GAP;
        ++tag_i;
    }
    p.setPen(theme::TEXT_MUT);
    if (!_updater.isEmpty()) {
        const int w = s.small_fm.horizontalAdvance(_updater);
        p.drawText(QRect(x, l.footer.top(), w + 1, l.footer.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   _updater);
        x += w + LABEL_GAP;
    }
    // Drawn last, in whatever width remains in the footer; text beyond that is clipped.
    if (!_assignee.isEmpty())
        p.drawText(QRect(x, l.footer.top(), std::max(0, l.footer.right() - x), l.footer.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, _assignee);

    // Memo area: the box's face and border; an editable box sits inside as a child.
    if (_memo_kind != MemoKind::None) {
        p.setPen(QPen(theme::INPUT_BORDER, 1));
        p.setBrush(theme::INPUT_FACE);
        p.drawRoundedRect(QRectF(l.memo).adjusted(0.5, 0.5, -0.5, -0.5), MEMO_RADIUS, MEMO_RADIUS);
        // Without an editor the text is painted here, for a read-only memo as well as for an
        // editable one not yet opened. With one, the child shows it, and painting it here too
        // would put it behind the editor.
        if (!_memo_box) {
            const QRect inner = l.memo.adjusted(7, 5, -7, -5);
            p.save();
            p.setClipRect(inner);
            p.setFont(s.memo);
            p.setPen(theme::TEXT_PRI);
            p.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, memo_text());
            p.restore();
        }
    }
}

// Switching off leaves the face alone, because the pointer may have moved from the title to
// another part of the card; leaving the card resets it.
void IssueCard::_set_title_hover(bool on) {
    if (on == _title_hover) return;
    _title_hover = on;
    if (on) set_face(theme::CARD_HOVER);
    update(_layout(width()).title);
}

// Depends on _title_hover, so call it after _set_title_hover() for the same position.
void IssueCard::_update_cursor(const QPoint& pos) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (_title_hover)
        shape = Qt::PointingHandCursor;
    else if (_memo_kind == MemoKind::Editable && !_memo_box && memo_rect().contains(pos))
        shape = Qt::IBeamCursor; // a click here opens the memo for typing
    if (cursor().shape() != shape) setCursor(shape);
}

void IssueCard::enterEvent(QEnterEvent* event) {
    set_face(theme::CARD_HOVER);
    CardFrame::enterEvent(event);
}

void IssueCard::leaveEvent(QEvent* event) {
    _set_title_hover(false);
    if (cursor().shape() != Qt::ArrowCursor) setCursor(Qt::ArrowCursor);
    if (_hover_tag >= 0) {
        _hover_tag = -1;
        update();
    }
    _on_card_leave();
    CardFrame::leaveEvent(event);
}

// Goes by where the pointer is now rather than by the event: the hover face is dropped only when
// it is really outside the card.
void IssueCard::_on_card_leave() {
    const QPoint at = QCursor::pos() - mapToGlobal(QPoint(0, 0));
    if (!rect().contains(at)) set_face(theme::CARD);
}

void IssueCard::mouseMoveEvent(QMouseEvent* event) {
    const Layout& l = _layout(width());
    const QPoint pos = event->position().toPoint();
    _set_title_hover(l.title.contains(pos));
    _update_cursor(pos);
    int tag = -1;
    // No match leaves -1, which equals no tag index and so draws no tag as hovered.
    for (std::size_t i = 0; i < l.tags.size(); ++i)
        if (l.tags[i].contains(pos)) tag = static_cast<int>(i);
    if (tag != _hover_tag) {
        _hover_tag = tag;
        update(l.footer);
    }
    // Restores the hover face if it was reset while the pointer stayed over the card.
    if (face() != theme::CARD_HOVER) set_face(theme::CARD_HOVER);
    CardFrame::mouseMoveEvent(event);
}

void IssueCard::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The issue opens on the press, not the release, and anywhere in the title's row, including
    // the blank space after a short title.
    if (event->button() == Qt::LeftButton && _layout(width()).title.contains(pos)) {
        _on_title_click();
        return;
    }
    if (event->button() == Qt::LeftButton && _memo_kind == MemoKind::Editable && !_memo_box &&
        memo_rect().contains(pos)) {
        // The box opens under the pointer, with the cursor where the click landed.
        MemoBox* box = open_memo_box();
        box->setFocus(Qt::MouseFocusReason);
        // cursorForPosition() expects viewport coordinates, while pos is in the card's. The box
        // has to be placed already for the mapping to be right, which open_memo_box() has done.
        box->setTextCursor(box->cursorForPosition(box->viewport()->mapFrom(this, pos)));
        return;
    }
    CardFrame::mousePressEvent(event);
}

// These keys do what a click on the title does, so a focused card can be opened without a mouse.
// Other keys go on to the base class.
void IssueCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        _on_title_click();
        return;
    default:
        CardFrame::keyPressEvent(event);
    }
}

void IssueCard::focusInEvent(QFocusEvent* event) {
    // The focus outline is drawn in paintEvent(), so gaining or losing focus needs a repaint.
    update();
    CardFrame::focusInEvent(event);
}

void IssueCard::focusOutEvent(QFocusEvent* event) {
    update();
    CardFrame::focusOutEvent(event);
}

// Only reports the click: the card does not change its own pinned state, so its strip and button
// keep their look. The callback may be unset.
void IssueCard::_on_pin_click() {
    if (_opt.on_pin_toggle) _opt.on_pin_toggle(_issue);
}

void IssueCard::_on_title_click() {
    if (_opt.on_open) _opt.on_open(_issue);
}

// The typed text is passed as its own argument because the card does not write it back into
// _issue, whose memo can still be the earlier one.
void IssueCard::_on_memo_blur() {
    if (_opt.on_memo_save && _memo_box)
        _opt.on_memo_save(_issue.id, _memo_box->memo_text().toStdString(), _issue);
}

} // namespace kanvio::ui
