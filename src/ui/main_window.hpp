#pragma once
// The main window: the header, the polling switch and status line, the two tabs over the
// list of issue cards (CardList), and the bottom bar with the pin entry, "追加" and "CSV".
// Every change of a list ends in a full rebuild from the store (_refresh_all). It is a view
// of the application controller, which owns the configuration and the poller.
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "ui/app_facade.hpp"

class QLineEdit;
class QPushButton;

namespace kanvio::ui {

class CardList;
class UpdateBanner;
class StatusLine;
namespace widgets {
class SegmentedButton;
class ToggleSwitch;
} // namespace widgets

// The issue key at the very start of `text` (after trimming white space, U+3000 included):
// ASCII letters, digits or "_", one hyphen, then decimal digits of any script. Nothing
// when the text does not start with one; `empty` tells an empty entry apart.
struct KeyMatch {
    bool empty = false;
    std::optional<QString> key;
};
KeyMatch match_issue_key(const QString& text);

class BacklogApp : public QWidget {
    Q_OBJECT
public:
    // first_screen_cards: when not 0, the list shows at most that many cards until the first
    // paint, and the rest right after it, so that a long list never holds the window back.
    explicit BacklogApp(AppFacade& app, QWidget* parent = nullptr, int first_screen_cards = 0);
    ~BacklogApp() override;

    AppFacade& controller() { return _app; }

    // The update banner (hidden until there is something to say).
    void show_update_banner(const QString& text);

    // A tab shows one of the store's two lists.
    using Tab = db::ListKind;
    Tab current_tab() const { return _current_tab; }

    // Saves the memo being typed as its box's losing the focus would (the session ends).
    void save_memo_in_progress();

    // Operations of the window; public so the tray and tests can drive them.
    void _refresh_all();
    void _on_tab_change(Tab tab);
    void _toggle_polling();
    void _manual_check();
    void _open_settings();
    void _on_config_changed(const Config& config);
    void _on_settings_saved(const Config& config);
    void _on_issue_open(const db::IssueRecord& issue);
    void _on_unread_pin(const db::IssueRecord& issue);
    void _on_pinned_unpin(const db::IssueRecord& issue);
    void _manual_pin();
    void _csv_export();

signals:
    // After every refresh: the number of unread issues.
    void unreadCountChanged(int count);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _build_ui();
    QWidget* _build_header();
    QWidget* _build_status_area();
    QWidget* _build_tab_bar();
    QWidget* _build_bottom_bar();
    void _schedule_refresh(const QString& last_check, const QString& next_check);
    void _on_status_activated();
    void _check_version();
    void _tray_show();
    void _update_tab_counts(std::int64_t unread, std::int64_t pinned);
    void _select_tab(Tab tab);
    void _rebuild_list();
    // Runs a store action of the user's; a failure is shown in an error box (from the event
    // loop, see _error_later) and the window stays usable.
    bool _guarded(const std::function<void()>& action);
    void _error_later(const QString& text);

    AppFacade& _app;
    Tab _current_tab = Tab::Unread;
    bool _refreshing = false;
    bool _refresh_again = false;
    int _card_limit = 0;    // 0: every card
    bool _list_cut = false; // the list shown leaves cards out
    std::vector<QString> _pending_errors;

    QWidget* _status_area = nullptr;
    widgets::ToggleSwitch* _toggle_switch = nullptr;
    StatusLine* _status_label = nullptr;
    QLabel* _next_check_label = nullptr;
    UpdateBanner* _update_banner = nullptr;
    widgets::SegmentedButton* _tab_seg = nullptr;
    CardList* _list = nullptr;
    QLineEdit* _pin_entry = nullptr;
    QPushButton* _add_button = nullptr;
};

} // namespace kanvio::ui
