#pragma once
// The list under the tabs: the cards of one of the store's two lists (unread, pinned) in a
// scroll area, rebuilt whole from the store on every change. A memo being typed, the
// scroll position and the keyboard's place survive the rebuild, and a release of the cards
// while the window is closed to the tray.
#include <QScrollArea>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store/db.hpp"

class QVBoxLayout;

namespace kanvio::ui {

class IssueCard;

class CardList : public QScrollArea {
    Q_OBJECT
public:
    // What a card's gestures ask of the window.
    struct Actions {
        std::function<void(const db::IssueRecord&)> open;
        std::function<void(const db::IssueRecord&)> pin_toggle; // from the unread list
        std::function<void(const db::IssueRecord&)> unpin;      // from the pinned list
        std::function<void(std::int64_t id, const std::string& memo, const db::IssueRecord&)> save_memo;
    };
    struct Request {
        db::ListKind kind = db::ListKind::Unread;
        std::string sort_order;
        bool unread_memo_editable = false;
        std::size_t limit = 0; // 0: every card
        // The counts only, no cards: the list has been released and nobody sees it.
        bool counts_only = false;
    };

    struct Counts {
        std::int64_t unread = 0;
        std::int64_t pinned = 0;
    };

    explicit CardList(Actions actions, QWidget* parent = nullptr);

    // Rebuilds the list from the store. The counts of both lists; nothing when the store
    // could not be read (the list then says why).
    std::optional<Counts> rebuild(const Request& request);
    // The last rebuild left cards out (its limit).
    bool cut() const { return _cut; }
    // Drops every card (the window went to the tray: hundreds of hidden widgets are most of
    // an idle program's memory). A memo being typed is saved as its box's losing the focus
    // would, and its text, like the scroll position, comes back with the next full rebuild.
    void release();
    // Released, and not rebuilt with cards since.
    bool released() const { return _released; }

    std::vector<IssueCard*> cards() const;
    // Saves the memo being typed as its box's losing the focus would; released, the one kept
    // for the next rebuild (its save may have failed when the cards went).
    void save_memo_in_progress();
    // No card calls back any more (the window is going).
    void detach_cards();
    // Puts the cards into the focus chain between `before` and `after`: each card, its pin
    // button, its memo box (where one is open).
    void chain_focus(QWidget* before, QWidget* after);
    // Memo boxes open only when needed: before Tab leaves a card's pin button, or Shift+Tab
    // goes back onto a card (from the next card or from `after`, the widget after the list),
    // opens the memo box that the keyboard is about to enter.
    void open_memo_on_the_way(QWidget* from, bool next, QWidget* after);

private:
    // A memo box with the keyboard's focus, taken out of the list it is in.
    struct Typing {
        db::IssueRecord issue;
        QString text;
        int cursor = 0;
    };
    std::optional<Typing> _take_typing(QWidget* list);
    void _give_back_typing(const Typing& typing);
    void _render(QVBoxLayout* list, const Request& request, const std::vector<db::ListRow>& rows);
    void _place_empty_text(QVBoxLayout* list, const QString& text);
    IssueCard* _add_card(QVBoxLayout* list, db::IssueRecord issue, bool pinned_view, bool pinned,
                         bool memo_editable);

    Actions _actions;
    bool _cut = false;
    bool _released = false;
    int _released_scroll = 0;
    std::optional<Typing> _released_typing;
};

} // namespace kanvio::ui
