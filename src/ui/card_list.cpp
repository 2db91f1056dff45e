#include "ui/card_list.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/error_texts.hpp"
#include "ui/issue_card.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/controls.hpp"

namespace kanvio::ui {

using theme::css;

CardList::CardList(Actions actions, QWidget* parent) : QScrollArea(parent), _actions(std::move(actions)) {
    setObjectName("content_frame");
    setAccessibleName(QCoreApplication::translate("MainWindow", "課題の一覧"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus); // the cards take the focus, and the list follows it
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    widgets::fill_background(viewport(), theme::BG);
    // Only the scroll bar carries a style sheet: one on the list would be applied to every card.
    verticalScrollBar()->setStyleSheet(
        QString("QScrollBar:vertical { background: %1; width: 12px; margin: 0; }"
                "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 28px; margin: "
                "2px; }"
                "QScrollBar::handle:vertical:hover { background: %3; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css(theme::BG), css(theme::BORDER), css(theme::ACCENT)));
}

std::vector<IssueCard*> CardList::cards() const {
    QWidget* list = widget();
    if (list == nullptr) return {};
    const auto found = list->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

void CardList::save_memo_in_progress() {
    if (_released_typing && _actions.save_memo)
        _actions.save_memo(_released_typing->issue.id, _released_typing->text.toStdString(),
                           _released_typing->issue);
    for (IssueCard* card : cards()) {
        // The window's own focus widget: it stays while another program is in front, as at
        // a logout, where the application's focus widget is gone.
        MemoBox* box = card->memo_box();
        if (box != nullptr && box->window()->focusWidget() == box) card->_on_memo_blur();
    }
}

void CardList::detach_cards() {
    for (IssueCard* card : cards())
        card->_detach();
}

std::optional<CardList::Typing> CardList::_take_typing(QWidget* list) {
    auto* box = qobject_cast<MemoBox*>(window()->focusWidget());
    if (!box || !list || !list->isAncestorOf(box)) return std::nullopt;
    auto* card = qobject_cast<IssueCard*>(box->parentWidget());
    Typing typing{card->issue(), box->memo_text(), box->textCursor().position()};
    card->_on_memo_blur();
    card->_detach(); // saved once; hiding the old list must not save it again
    return typing;
}

void CardList::_give_back_typing(const Typing& typing) {
    for (IssueCard* card : cards()) {
        if (card->issue().id != typing.issue.id) continue;
        MemoBox* box = card->open_memo_box();
        if (!box) break;
        // What the user typed stays in the box even when it could not be saved; the
        // next loss of focus tries again.
        if (box->memo_text() != typing.text) box->setPlainText(typing.text);
        QTextCursor c = box->textCursor();
        c.setPosition(std::min(typing.cursor, box->document()->characterCount() - 1));
        box->setTextCursor(c);
        box->setFocus(Qt::OtherFocusReason);
        break;
    }
}

void CardList::release() {
    if (_released) return;
    QWidget* old = widget();
    _released_typing = _take_typing(old);
    _released_scroll = verticalScrollBar()->value();
    _released = true;
    if (!old) return;
    takeWidget();
    old->hide();
    old->setParent(this);
    old->deleteLater();
}

std::optional<CardList::Counts> CardList::rebuild(const Request& request) {
    if (request.counts_only && _released) {
        try {
            const db::ListRead read = db::read_list(request.kind, request.sort_order, 1);
            return Counts{read.unread_count, read.pinned_count};
        } catch (const std::exception&) {
            return std::nullopt; // the full rebuild on showing says why
        }
    }
    // A poll pass may refresh while the user types a memo: save it before its card goes,
    // and give the focus to the card that takes its place.
    QWidget* old = widget();
    std::optional<Typing> typing = _released ? std::move(_released_typing) : _take_typing(old);
    const int scroll = _released ? _released_scroll : verticalScrollBar()->value();
    _released = false;
    _released_typing.reset();
    if (old) {
        // The old list may be in the middle of delivering the click that led here.
        takeWidget();
        old->hide();
        old->setParent(this);
        old->deleteLater();
    }

    auto* container = new QWidget;
    container->setObjectName("card_list");
    auto* list = new QVBoxLayout(container);
    list->setContentsMargins(14, 0, 14, 0);
    list->setSpacing(6);
    std::optional<Counts> counts;
    _cut = false;
    try {
        // Until the first paint only the first screen's rows are read.
        const db::ListRead read = db::read_list(request.kind, request.sort_order, request.limit);
        _cut = static_cast<std::int64_t>(read.rows.size()) <
               (request.kind == db::ListKind::Unread ? read.unread_count : read.pinned_count);
        counts = Counts{read.unread_count, read.pinned_count};
        _render(list, request, read.rows);
    } catch (const std::exception& e) {
        _place_empty_text(list, texts::list_unreadable(error_texts::failure_reason(e)));
    }
    list->addStretch(1);
    setWidget(container);

    QTimer::singleShot(0, this, [this, scroll] { verticalScrollBar()->setValue(scroll); });
    if (typing) _give_back_typing(*typing);
    return counts;
}

void CardList::chain_focus(QWidget* before, QWidget* after) {
    // New cards join the end of the focus chain; Tab should reach them between the two.
    QWidget* previous = before;
    const auto chain = [&previous](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (IssueCard* card : cards()) {
        chain(card);
        chain(card->pin_btn());
        if (card->memo_box()) chain(card->memo_box());
    }
    chain(after);
}

void CardList::open_memo_on_the_way(QWidget* from, bool next, QWidget* after) {
    QWidget* list = widget();
    if (!from || !list) return;
    IssueCard* enter = nullptr;
    if (next) {
        if (auto* card = qobject_cast<IssueCard*>(from->parentWidget()); card && from == card->pin_btn())
            enter = card;
    } else if (from == after || qobject_cast<IssueCard*>(from)) {
        const auto all = list->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly);
        const qsizetype at = from == after ? all.size() : all.indexOf(static_cast<IssueCard*>(from));
        if (at > 0) enter = all[at - 1];
    }
    if (enter && enter->parentWidget() == list) enter->open_memo_box();
}

void CardList::_render(QVBoxLayout* list, const Request& request, const std::vector<db::ListRow>& rows) {
    const bool pinned_view = request.kind == db::ListKind::Pinned;
    if (rows.empty()) {
        _place_empty_text(
            list, pinned_view ? QCoreApplication::translate("MainWindow", "ピン留めされた課題はありません")
                              : QCoreApplication::translate("MainWindow", "未読の更新はありません"));
        return;
    }
    // The memo setting is the unread list's: a pinned card keeps its memo either way.
    for (const db::ListRow& row : rows)
        _add_card(list, row.issue, pinned_view, pinned_view || row.pinned,
                  !pinned_view && request.unread_memo_editable);
}

void CardList::_place_empty_text(QVBoxLayout* list, const QString& text) {
    auto* l = widgets::label(text, 13, theme::GRAY, list->parentWidget());
    l->setObjectName("empty_label");
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // 30 pixels above and below, the list's own spacing included.
    list->addSpacing(30 - list->spacing());
    list->addWidget(l);
    list->addSpacing(30 - list->spacing());
}

IssueCard* CardList::_add_card(QVBoxLayout* list, db::IssueRecord issue, bool pinned_view, bool pinned,
                               bool memo_editable) {
    IssueCard::Options o;
    o.is_pinned_view = pinned_view;
    o.is_pinned = pinned;
    o.on_pin_toggle = pinned_view ? _actions.unpin : _actions.pin_toggle;
    o.on_open = _actions.open;
    // The memo goes straight to the store; the list is not rebuilt, so the text stays as typed.
    o.on_memo_save = _actions.save_memo;
    o.memo_editable = memo_editable;
    auto* card = new IssueCard(list->parentWidget(), std::move(issue), std::move(o));
    list->addWidget(card);
    return card;
}

} // namespace kanvio::ui
