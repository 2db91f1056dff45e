#include "ui/main_window.hpp"

#include <QCoreApplication>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/build_settings.hpp"
#include "core/service/version.hpp"
#include "ui/card_list.hpp"
#include "ui/dialogs.hpp"
#include "ui/error_texts.hpp"
#include "ui/health_texts.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/status_line.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/update_banner.hpp"
#include "ui/widgets/controls.hpp"
#include "ui/widgets/segmented_button.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

using theme::css;

namespace {

QString checking() {
    return QCoreApplication::translate("MainWindow", "確認中...");
}

QString tab_label(BacklogApp::Tab tab, std::int64_t count) {
    if (tab == BacklogApp::Tab::Unread)
        return count != 0 ? QCoreApplication::translate("MainWindow", "未読 (%1)").arg(count)
                          : QCoreApplication::translate("MainWindow", "未読");
    return count != 0 ? QString::fromUtf8("📌 (%1)").arg(count)
                      : QCoreApplication::translate("MainWindow", "📌 ピン留め");
}

int tab_index(BacklogApp::Tab tab) {
    return tab == BacklogApp::Tab::Unread ? 0 : 1;
}

} // namespace

BacklogApp::BacklogApp(AppFacade& app, QWidget* parent, int first_screen_cards)
    : QWidget(parent), _app(app), _card_limit(first_screen_cards) {
    setObjectName("BacklogApp");
    setWindowTitle("Kanvio");
    resize(540, 720);
    setMinimumSize(420, 500);
    widgets::fill_background(this, theme::BG);

    _build_ui();
    connect(this, &BacklogApp::unreadCountChanged, &_app, &AppFacade::set_unread_count);
    _refresh_all();
    connect(&_app, &AppFacade::pollDone, this, &BacklogApp::_schedule_refresh);
    connect(&_app, &AppFacade::turnsDone, this, [this] {
        _refresh_all();
        _status_label->setText(_app.health().status_text(QString()));
    });
    connect(&_app, &AppFacade::quitting, this, &QWidget::close);
    connect(&_app, &AppFacade::showWindowRequested, this, &BacklogApp::_tray_show);
    connect(&_app, &AppFacade::checkNowRequested, this, &BacklogApp::_manual_check);
    connect(&_app.health(), &HealthView::settingsRequested, this, [this] {
        _tray_show();
        _open_settings();
    });
    connect(&_app.health(), &HealthView::changed, this,
            [this] { _status_label->set_description(_app.health().status_description()); });
    connect(&_app, &AppFacade::configChanged, this, &BacklogApp::_refresh_all);
    connect(&_app, &AppFacade::pollingStarted, this,
            [this] { _status_label->setText(_app.offline() ? health_texts::offline() : checking()); });
    // Offline, no pass runs: the line says so at once. Back online, a pass is on its way.
    connect(&_app, &AppFacade::offlineChanged, this, [this](bool offline) {
        _status_label->setText(offline ? health_texts::offline() : checking());
        if (offline) _next_check_label->clear();
    });
    // The summary popup of a burst: the window in front, on the unread list.
    connect(&_app, &AppFacade::unreadListRequested, this, [this] {
        _tray_show();
        if (_current_tab != Tab::Unread) {
            _select_tab(Tab::Unread);
            _on_tab_change(Tab::Unread);
        }
    });
    connect(&_app, &AppFacade::pollingStopped, _next_check_label, &QLabel::clear);
    // The tray, the first pass, the keys and the version check wait for the first paint.
    _app.start_after_first_paint(this, [this] {
        // Decoding the icon's images is no part of the first paint; a missing or unreadable
        // icon leaves the toolkit's default.
        setWindowIcon(theme::program_icon());
        _card_limit = 0;
        if (_list->cut()) _refresh_all(); // only when the first screen left cards out
        _check_version();
    });
}

BacklogApp::~BacklogApp() {
    // Closing while a memo is typed: save it while the window is still whole, then let no
    // card call back into a window that is going (hiding the list moves the focus).
    save_memo_in_progress();
    _list->detach_cards();
}

void BacklogApp::save_memo_in_progress() {
    _list->save_memo_in_progress();
}

void BacklogApp::closeEvent(QCloseEvent* event) {
    // With a tray icon, closing only hides the window: polling and notifications go on.
    if (_app.has_tray() && !_app.is_quitting()) {
        event->ignore();
        hide();
        // Hundreds of hidden cards are most of an idle program's memory: they go, and come
        // back on showing.
        _list->release();
        return;
    }
    event->accept();
    _app.quit();
}

void BacklogApp::showEvent(QShowEvent* event) {
    // Back from the tray: the cards as they were (tab, scroll position, a memo being typed).
    if (_list->released()) _refresh_all();
    QWidget::showEvent(event);
}

void BacklogApp::show_update_banner(const QString& text) {
    _update_banner->show_text(text);
}

void BacklogApp::_tray_show() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void BacklogApp::_check_version() {
    // Offline, the request could only fail: it is made once the network returns.
    if (_app.offline()) {
        auto* once = new QObject(this);
        connect(&_app, &AppFacade::offlineChanged, once, [this, once](bool offline) {
            if (offline) return;
            once->deleteLater();
            _check_version();
        });
        return;
    }
    // Asking the maker's web host and comparing are the core's; the window shows the banner.
    _app.run_worker<std::optional<std::string>>(
        "VersionCheck", this, [](std::stop_token) { return newer_published_version(); },
        [this](std::optional<std::string> version) {
            if (version) show_update_banner(texts::update_banner(QString::fromStdString(*version)));
        });
}

// --- layout ---

void BacklogApp::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_build_header());
    root->addWidget(_build_status_area());

    // Between the status area and the tab bar, across the whole width.
    _update_banner = new UpdateBanner(this);
    root->addWidget(_update_banner);

    root->addWidget(_build_tab_bar());

    CardList::Actions actions;
    actions.open = [this](const db::IssueRecord& r) { _on_issue_open(r); };
    actions.pin_toggle = [this](const db::IssueRecord& r) { _on_unread_pin(r); };
    actions.unpin = [this](const db::IssueRecord& r) { _on_pinned_unpin(r); };
    actions.save_memo = [this](std::int64_t id, const std::string& memo, const db::IssueRecord& r) {
        _guarded([&] { db::update_pinned_issue_memo(id, memo, r); });
    };
    _list = new CardList(std::move(actions), this);
    root->addSpacing(8);
    root->addWidget(_list, 1);

    root->addWidget(_build_bottom_bar());
}

QWidget* BacklogApp::_build_header() {
    auto* header = new QFrame(this);
    header->setObjectName("header");
    header->setFixedHeight(52);
    widgets::fill_background(header, theme::ACCENT);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 10, 0);
    row->setSpacing(0);

    auto* title = widgets::label("Kanvio", 16, theme::ON_ACCENT, header);
    title->setObjectName("app_title");
    row->addWidget(title);
    row->addStretch(1);

    // On the header's face: see-through, framed in its text colour when focused.
    widgets::ButtonLook look{.face = Qt::transparent, .hover = theme::ACCENT_DARK, .text = theme::ON_ACCENT};
    look.size = 13;
    look.height = 34;
    look.width = 104;
    look.focus = theme::ON_ACCENT;
    look.focus_width = 1;
    look.padding = 0;
    auto* check_now = widgets::button<widgets::SymbolButton>(
        QCoreApplication::translate("MainWindow", "↺ 今すぐ確認"), look, header);
    check_now->setObjectName("check_now_button");
    connect(check_now, &QPushButton::clicked, this, [this] { _manual_check(); });
    look.size = 15;
    look.width = 36;
    auto* settings = widgets::button<widgets::SymbolButton>(QString::fromUtf8("⚙"), look, header);
    settings->setObjectName("settings_button");
    settings->setAccessibleName(QCoreApplication::translate("MainWindow", "設定"));
    connect(settings, &QPushButton::clicked, this, [this] { _open_settings(); });
    row->addWidget(check_now);
    row->addSpacing(4);
    row->addWidget(settings);
    return header;
}

QWidget* BacklogApp::_build_status_area() {
    _status_area = new QFrame(this);
    _status_area->setObjectName("status_area");
    widgets::fill_background(_status_area, theme::BG);
    auto* row = new QHBoxLayout(_status_area);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(0);

    _toggle_switch =
        new widgets::ToggleSwitch(QCoreApplication::translate("MainWindow", "監視"), _status_area);
    _toggle_switch->setObjectName("toggle_switch");
    _toggle_switch->setFont(theme::F(12));
    _toggle_switch->setChecked(!_app.settings().polling_paused());
    connect(_toggle_switch, &QAbstractButton::clicked, this, [this] { _toggle_polling(); });

    _status_label = new StatusLine(_status_area);
    _status_label->setObjectName("status_label");
    _status_label->set_description(_app.health().status_description());
    connect(_status_label, &StatusLine::activated, this, &BacklogApp::_on_status_activated);
    _next_check_label = widgets::label({}, 11, theme::TEXT_MUT, _status_area);
    _next_check_label->setObjectName("next_check_label");
    auto* version = widgets::label(QString("v%1").arg(APP_VERSION), 10, theme::TEXT_MUT, _status_area);
    version->setObjectName("version_label");
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    row->addWidget(_toggle_switch);
    row->addSpacing(16);
    row->addWidget(_status_label);
    row->addSpacing(12);
    row->addWidget(_next_check_label);
    row->addStretch(1);
    row->addSpacing(8); // apart from the check time also when a long problem fills the row
    row->addWidget(version);
    return _status_area;
}

QWidget* BacklogApp::_build_tab_bar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("tab_bar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 0);
    _tab_seg = new widgets::SegmentedButton({tab_label(Tab::Unread, 0), tab_label(Tab::Pinned, 0)}, bar);
    _tab_seg->setObjectName("tab_seg");
    _tab_seg->setAccessibleName(QCoreApplication::translate("MainWindow", "表示する一覧"));
    _tab_seg->setFont(theme::F(13));
    _tab_seg->set_segment_height(34);
    _tab_seg->segment(0)->setObjectName("tab_unread");
    _tab_seg->segment(1)->setObjectName("tab_pinned");
    _select_tab(Tab::Unread);
    // Keyed by the segment, not by its label (the label carries the count).
    for (const Tab tab : {Tab::Unread, Tab::Pinned})
        connect(_tab_seg->segment(tab_index(tab)), &QAbstractButton::clicked, this,
                [this, tab] { _on_tab_change(tab); });
    row->addWidget(_tab_seg);
    row->addStretch(1);
    return bar;
}

QWidget* BacklogApp::_build_bottom_bar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("bottom_bar");
    auto* col = new QVBoxLayout(bar);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* separator = new QFrame(bar);
    separator->setFixedHeight(1);
    widgets::fill_background(separator, theme::BORDER);
    col->addWidget(separator);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(0);
    col->addLayout(row);

    _pin_entry = new QLineEdit(bar);
    _pin_entry->setObjectName("pin_entry");
    _pin_entry->setAccessibleName(QCoreApplication::translate("MainWindow", "ピン留めする課題キー"));
    _pin_entry->setPlaceholderText(
        QCoreApplication::translate("MainWindow", "課題キー (例: PROJ-123 件名) を貼り付けてピン留め"));
    _pin_entry->setFont(theme::F(12));
    _pin_entry->setFixedHeight(36);
    _pin_entry->setStyleSheet(
        QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                " padding: 0 8px; }")
            .arg(css(theme::INPUT_FACE), css(theme::TEXT_PRI), css(theme::INPUT_BORDER)));
    connect(_pin_entry, &QLineEdit::returnPressed, this, [this] { _manual_pin(); });

    widgets::ButtonLook look{.face = theme::ACCENT, .hover = theme::ACCENT_DARK, .text = theme::ON_ACCENT};
    look.size = 13;
    look.height = 36;
    look.width = 64;
    look.padding = 0;
    _add_button = widgets::button(QCoreApplication::translate("MainWindow", "追加"), look, bar);
    _add_button->setObjectName("add_button");
    connect(_add_button, &QPushButton::clicked, this, [this] { _manual_pin(); });

    look.face = theme::CARD;
    look.hover = theme::CARD_HOVER;
    look.text = theme::TEXT_SEC;
    look.border = theme::BORDER;
    look.focus = theme::ACCENT;
    look.focus_width = 1;
    auto* csv = widgets::button("CSV", look, bar);
    csv->setObjectName("csv_button");
    csv->setAccessibleName(QCoreApplication::translate("MainWindow", "CSV エクスポート"));
    connect(csv, &QPushButton::clicked, this, [this] { _csv_export(); });

    row->addWidget(_pin_entry, 1);
    row->addSpacing(8);
    row->addWidget(_add_button);
    row->addSpacing(6);
    row->addWidget(csv);
    return bar;
}

// --- the lists ---

void BacklogApp::_on_tab_change(Tab tab) {
    _current_tab = tab;
    _refresh_all();
}

void BacklogApp::_refresh_all() {
    // A refresh asked for while one runs (a memo saved on the way out may lead to one)
    // never runs inside it: it runs once, after it, and sees whatever changed meanwhile.
    if (_refreshing) {
        _refresh_again = true;
        return;
    }
    _refreshing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{_refreshing};
    do {
        _refresh_again = false;
        _rebuild_list();
    } while (_refresh_again);
}

void BacklogApp::_rebuild_list() {
    CardList::Request request;
    request.kind = _current_tab;
    request.sort_order = _app.settings().store_sort_order();
    request.unread_memo_editable = _app.settings().unread_memo_mode();
    request.limit = static_cast<std::size_t>(std::max(_card_limit, 0));
    // In the tray only the badge's count is wanted; the cards come back on showing.
    request.counts_only = _list->released() && !isVisible();
    const auto counts = _list->rebuild(request);
    if (counts) _update_tab_counts(counts->unread, counts->pinned);
    _list->chain_focus(_tab_seg->segment(_tab_seg->count() - 1), _pin_entry);
    emit unreadCountChanged(counts ? static_cast<int>(counts->unread) : 0);
}

bool BacklogApp::focusNextPrevChild(bool next) {
    _list->open_memo_on_the_way(QApplication::focusWidget(), next, _pin_entry);
    return QWidget::focusNextPrevChild(next);
}

void BacklogApp::_update_tab_counts(std::int64_t unread, std::int64_t pinned) {
    _tab_seg->set_values({tab_label(Tab::Unread, unread), tab_label(Tab::Pinned, pinned)});
    _select_tab(_current_tab);
}

void BacklogApp::_select_tab(Tab tab) {
    // The control selects by label: the one now at the tab's place.
    _tab_seg->set(_tab_seg->segment(tab_index(tab))->text());
}

bool BacklogApp::_guarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        _error_later(texts::store_action_failed(error_texts::failure_reason(e)));
        return false;
    }
}

void BacklogApp::_error_later(const QString& text) {
    // A modal box runs an event loop of its own, in which a pass's report rebuilds the
    // lists. Opened in the middle of a refresh, a card's gesture or a focus change, that
    // would delete the cards the code under it still uses; so it opens from the event loop,
    // once all of that has returned.
    _pending_errors.push_back(text);
    if (_pending_errors.size() > 1) return;
    QTimer::singleShot(0, this, [this] {
        while (!_pending_errors.empty()) {
            const QString next = _pending_errors.front();
            dialogs().error(this, texts::TITLE_ERROR, next);
            _pending_errors.erase(_pending_errors.begin());
        }
    });
}

// --- polling, status line, settings ---

void BacklogApp::_toggle_polling() {
    try {
        _app.set_monitoring(_toggle_switch->isChecked());
    } catch (const std::exception& e) {
        // Nothing changed: the switch goes back to what the file still says.
        _toggle_switch->setChecked(!_toggle_switch->isChecked());
        dialogs().error(this, texts::TITLE_ERROR, texts::config_unsaved(error_texts::failure_reason(e)));
    }
}

void BacklogApp::_manual_check() {
    _next_check_label->clear();
    // Offline, nothing is asked: the line keeps saying so.
    _status_label->setText(_app.check_now() ? checking() : health_texts::offline());
}

void BacklogApp::_schedule_refresh(const QString& last_check, const QString& next_check) {
    _refresh_all();
    // "最終確認" moves only when every space answered; otherwise the line names the problem.
    _status_label->setText(_app.health().status_text(last_check));
    _next_check_label->setText(QCoreApplication::translate("MainWindow", "次回確認: %1").arg(next_check));
}

void BacklogApp::_on_status_activated() {
    if (_app.health().action_opens_settings())
        _open_settings();
    else
        _manual_check();
}

void BacklogApp::_open_settings() {
    // The window works on the controller's configuration: nothing is read from the file or
    // the credential store to open it.
    auto* window = new SettingsWindow(_app, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void BacklogApp::_on_config_changed(const Config& config) {
    _app.adopt(config);
    _refresh_all();
}

void BacklogApp::_on_settings_saved(const Config& config) {
    _app.adopt(config);
    _app.restart_after_authentication();
}

} // namespace kanvio::ui
