#include "ui/main_window.hpp"

#include <QCoreApplication>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/path_text.hpp"
#include "ui/dialogs.hpp"
#include "ui/health_texts.hpp"
#include "ui/issue_card.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/status_line.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/update_banner.hpp"
#include "ui/widgets/segmented_button.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

using theme::css;

namespace {

QString checking() {
    return QCoreApplication::translate("MainWindow", "確認中...");
}

void set_text_color(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

QLabel* label(const QString& text, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Names and texts from the service and the store are shown as they are, never as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::F(size));
    set_text_color(l, color);
    return l;
}

void fill_background(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A button of fixed size whose label holds a symbol ("⚙", "↺"): the face from the style
// sheet, the label drawn in pieces so that the symbol's font is named, not searched for.
class SymbolButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        p.setPen(palette().color(foregroundRole()));
        theme::MixedLine(text(), font()).draw(p, rect());
    }
};

// A flat rounded push button; style sheets are fine for the window's few fixed buttons.
template <class Button = QPushButton>
QPushButton* flat_button(const QString& text, int font_size, QSize size, const QString& sheet,
                         QWidget* parent) {
    auto* b = new Button(text, parent);
    b->setFont(theme::F(font_size));
    b->setFixedSize(size);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(sheet);
    return b;
}

} // namespace

BacklogApp::BacklogApp(AppFacade& app, QWidget* parent, int first_screen_cards)
    : QWidget(parent), _app(app), _card_limit(first_screen_cards) {
    setObjectName("BacklogApp");
    setWindowTitle("Kanvio");
    resize(540, 720);
    setMinimumSize(420, 500);
    fill_background(this, theme::BG);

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
            _tab_seg->set(_tab_unread_label);
            _on_tab_change(_tab_unread_label);
        }
    });
    connect(&_app, &AppFacade::pollingStopped, _next_check_label, &QLabel::clear);
    // The tray, the first pass, the keys and the version check wait for the first paint.
    _app.start_after_first_paint(this, [this] {
        // Decoding the icon's images is no part of the first paint; a missing or unreadable
        // icon leaves the toolkit's default.
        setWindowIcon(theme::program_icon());
        _card_limit = 0;
        if (_list_cut) _refresh_all(); // only when the first screen left cards out
        _check_version();
    });
}

BacklogApp::~BacklogApp() {
    // Closing while a memo is typed: save it while the window is still whole, then let no
    // card call back into a window that is going (hiding the list moves the focus).
    save_memo_in_progress();
    if (QWidget* list = _content_frame->widget())
        for (auto* card : list->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly))
            card->_detach();
}

void BacklogApp::save_memo_in_progress() {
    QWidget* list = _content_frame->widget();
    if (list == nullptr) return;
    for (auto* card : list->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The window's own focus widget: it stays while another program is in front, as at
        // a logout, where the application's focus widget is gone.
        MemoBox* box = card->memo_box();
        if (box != nullptr && box->window()->focusWidget() == box) card->_on_memo_blur();
    }
}

void BacklogApp::closeEvent(QCloseEvent* event) {
    // With a tray icon, closing only hides the window: polling and notifications go on.
    if (_app.has_tray() && !_app.is_quitting()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    _app.quit();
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

    _content_frame = new QScrollArea(this);
    _content_frame->setObjectName("content_frame");
    _content_frame->setAccessibleName(QCoreApplication::translate("MainWindow", "課題の一覧"));
    _content_frame->setFrameShape(QFrame::NoFrame);
    _content_frame->setFocusPolicy(Qt::NoFocus); // the cards take the focus, and the list follows it
    _content_frame->setWidgetResizable(true);
    _content_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fill_background(_content_frame->viewport(), theme::BG);
    // Only the scroll bar carries a style sheet: one on the list would be applied to every card.
    _content_frame->verticalScrollBar()->setStyleSheet(
        QString("QScrollBar:vertical { background: %1; width: 12px; margin: 0; }"
                "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 28px; margin: "
                "2px; }"
                "QScrollBar::handle:vertical:hover { background: %3; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css(theme::BG), css(theme::BORDER), css(theme::ACCENT)));
    root->addSpacing(8);
    root->addWidget(_content_frame, 1);

    root->addWidget(_build_bottom_bar());
}

QWidget* BacklogApp::_build_header() {
    auto* header = new QFrame(this);
    header->setObjectName("header");
    header->setFixedHeight(52);
    fill_background(header, theme::ACCENT);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 10, 0);
    row->setSpacing(0);

    auto* title = label("Kanvio", 16, theme::ON_ACCENT, header);
    title->setObjectName("app_title");
    row->addWidget(title);
    row->addStretch(1);

    const QString sheet =
        QString("QPushButton { background: transparent; color: %1; border: none; border-radius: %2px; }"
                "QPushButton:hover { background: %3; }"
                "QPushButton:focus { border: 1px solid %1; }")
            .arg(css(theme::ON_ACCENT))
            .arg(theme::RADIUS)
            .arg(css(theme::ACCENT_DARK));
    auto* check_now = flat_button<SymbolButton>(QCoreApplication::translate("MainWindow", "↺ 今すぐ確認"), 13,
                                                {104, 34}, sheet, header);
    check_now->setObjectName("check_now_button");
    connect(check_now, &QPushButton::clicked, this, [this] { _manual_check(); });
    auto* settings = flat_button<SymbolButton>(QString::fromUtf8("⚙"), 15, {36, 34}, sheet, header);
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
    fill_background(_status_area, theme::BG);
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
    _next_check_label = label({}, 11, theme::TEXT_MUT, _status_area);
    _next_check_label->setObjectName("next_check_label");
    auto* version = label(QString("v%1").arg(APP_VERSION), 10, theme::TEXT_MUT, _status_area);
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
    _tab_unread_label = QCoreApplication::translate("MainWindow", "未読");
    _tab_pinned_label = QCoreApplication::translate("MainWindow", "📌 ピン留め");
    _tab_seg = new widgets::SegmentedButton({_tab_unread_label, _tab_pinned_label}, bar);
    _tab_seg->setObjectName("tab_seg");
    _tab_seg->setAccessibleName(QCoreApplication::translate("MainWindow", "表示する一覧"));
    _tab_seg->setFont(theme::F(13));
    _tab_seg->set_segment_height(34);
    _tab_seg->segment(0)->setObjectName("tab_unread");
    _tab_seg->segment(1)->setObjectName("tab_pinned");
    _tab_seg->set(_tab_unread_label);
    connect(_tab_seg, &widgets::SegmentedButton::valueChosen, this,
            [this](const QString& v) { _on_tab_change(v); });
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
    fill_background(separator, theme::BORDER);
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

    _add_button =
        flat_button(QCoreApplication::translate("MainWindow", "追加"), 13, {64, 36},
                    QString("QPushButton { background: %1; color: %2; border: none; border-radius: %3px; }"
                            "QPushButton:hover { background: %4; }"
                            "QPushButton:focus { border: 2px solid %4; }")
                        .arg(css(theme::ACCENT), css(theme::ON_ACCENT))
                        .arg(theme::RADIUS)
                        .arg(css(theme::ACCENT_DARK)),
                    bar);
    _add_button->setObjectName("add_button");
    connect(_add_button, &QPushButton::clicked, this, [this] { _manual_pin(); });

    auto* csv = flat_button(
        "CSV", 13, {64, 36},
        QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; }"
                "QPushButton:hover { background: %5; }"
                "QPushButton:focus { border: 1px solid %6; }")
            .arg(css(theme::CARD), css(theme::TEXT_SEC), css(theme::BORDER))
            .arg(theme::RADIUS)
            .arg(css(theme::CARD_HOVER), css(theme::ACCENT)),
        bar);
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

void BacklogApp::_on_tab_change(const QString& label) {
    _current_tab = label.contains(QString::fromUtf8("📌")) ? Tab::Pinned : Tab::Unread;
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
    // A poll pass may refresh while the user types a memo: save it before its card goes,
    // and give the focus to the card that takes its place.
    QWidget* old = _content_frame->widget();
    std::optional<std::int64_t> editing;
    QString typed;
    int cursor = 0;
    if (auto* box = qobject_cast<MemoBox*>(focusWidget()); box && old && old->isAncestorOf(box)) {
        auto* card = qobject_cast<IssueCard*>(box->parentWidget());
        editing = card->issue().id;
        typed = box->memo_text();
        cursor = box->textCursor().position();
        card->_on_memo_blur();
        card->_detach(); // saved once; hiding the old list must not save it again
    }
    const int scroll = _content_frame->verticalScrollBar()->value();
    if (old) {
        // The old list may be in the middle of delivering the click that led here.
        _content_frame->takeWidget();
        old->hide();
        old->setParent(this);
        old->deleteLater();
    }

    auto* container = new QWidget;
    container->setObjectName("card_list");
    auto* list = new QVBoxLayout(container);
    list->setContentsMargins(14, 0, 14, 0);
    list->setSpacing(6);
    int unread_count = 0;
    _list_cut = false;
    try {
        // Until the first paint only the first screen's rows are read.
        const auto read = db::read_list(
            _current_tab == Tab::Unread ? db::ListKind::Unread : db::ListKind::Pinned,
            _app.settings().store_sort_order(), static_cast<std::size_t>(std::max(_card_limit, 0)));
        unread_count = static_cast<int>(read.unread_count);
        _list_cut = static_cast<std::int64_t>(read.rows.size()) <
                    (_current_tab == Tab::Unread ? read.unread_count : read.pinned_count);
        _update_tab_counts(static_cast<std::size_t>(read.unread_count),
                           static_cast<std::size_t>(read.pinned_count));
        if (_current_tab == Tab::Unread)
            _render_unread(list, read.rows);
        else
            _render_pinned(list, read.rows);
    } catch (const std::exception& e) {
        _place_empty_text(list, texts::list_unreadable(QString::fromUtf8(e.what())));
    }
    list->addStretch(1);
    _content_frame->setWidget(container);
    _chain_focus(container);

    QPointer<QScrollArea> area(_content_frame);
    QTimer::singleShot(0, this, [area, scroll] {
        if (area) area->verticalScrollBar()->setValue(scroll);
    });
    if (editing) {
        for (auto* card : container->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (card->issue().id != *editing) continue;
            MemoBox* box = card->open_memo_box();
            if (!box) break;
            // What the user typed stays in the box even when it could not be saved; the
            // next loss of focus tries again.
            if (box->memo_text() != typed) box->setPlainText(typed);
            QTextCursor c = box->textCursor();
            c.setPosition(std::min(cursor, box->document()->characterCount() - 1));
            box->setTextCursor(c);
            box->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    emit unreadCountChanged(unread_count);
}

void BacklogApp::_chain_focus(QWidget* container) {
    // New cards join the end of the focus chain; Tab should reach them after the tabs and
    // before the entry: each card, its pin button, its memo box (where one is open).
    QWidget* previous = _tab_seg->segment(_tab_seg->count() - 1);
    const auto chain = [&previous](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (auto* card : container->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly)) {
        chain(card);
        chain(card->pin_btn());
        if (card->memo_box()) chain(card->memo_box());
    }
    chain(_pin_entry);
}

bool BacklogApp::focusNextPrevChild(bool next) {
    // Memo boxes open only when needed: before Tab leaves a card's pin button, or Shift+Tab
    // goes back onto a card, open the memo box that the keyboard is about to enter.
    QWidget* from = QApplication::focusWidget();
    QWidget* list = _content_frame->widget();
    if (from && list) {
        IssueCard* enter = nullptr;
        if (next) {
            if (auto* card = qobject_cast<IssueCard*>(from->parentWidget()); card && from == card->pin_btn())
                enter = card;
        } else if (from == _pin_entry || qobject_cast<IssueCard*>(from)) {
            const auto all = list->findChildren<IssueCard*>(QString(), Qt::FindDirectChildrenOnly);
            const qsizetype at = from == _pin_entry ? all.size() : all.indexOf(static_cast<IssueCard*>(from));
            if (at > 0) enter = all[at - 1];
        }
        if (enter && enter->parentWidget() == list) enter->open_memo_box();
    }
    return QWidget::focusNextPrevChild(next);
}

void BacklogApp::_update_tab_counts(std::size_t unread, std::size_t pinned) {
    _tab_unread_label = unread != 0 ? QCoreApplication::translate("MainWindow", "未読 (%1)").arg(unread)
                                    : QCoreApplication::translate("MainWindow", "未読");
    _tab_pinned_label = pinned != 0 ? QString::fromUtf8("📌 (%1)").arg(pinned)
                                    : QCoreApplication::translate("MainWindow", "📌 ピン留め");
    _tab_seg->set_values({_tab_unread_label, _tab_pinned_label});
    _tab_seg->set(_current_tab == Tab::Unread ? _tab_unread_label : _tab_pinned_label);
}

void BacklogApp::_place_empty_text(QVBoxLayout* list, const QString& text) {
    auto* l = label(text, 13, theme::GRAY, list->parentWidget());
    l->setObjectName("empty_label");
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // 30 pixels above and below, the list's own spacing included.
    list->addSpacing(30 - list->spacing());
    list->addWidget(l);
    list->addSpacing(30 - list->spacing());
}

IssueCard* BacklogApp::_add_card(QVBoxLayout* list, db::IssueRecord issue, bool pinned_view, bool pinned,
                                 bool memo_editable) {
    IssueCard::Options o;
    o.is_pinned_view = pinned_view;
    o.is_pinned = pinned;
    if (pinned_view)
        o.on_pin_toggle = [this](const db::IssueRecord& r) { _on_pinned_unpin(r); };
    else
        o.on_pin_toggle = [this](const db::IssueRecord& r) { _on_unread_pin(r); };
    o.on_open = [this](const db::IssueRecord& r) { _on_issue_open(r); };
    // The memo goes straight to the store; the list is not rebuilt, so the text stays as typed.
    o.on_memo_save = [this](std::int64_t id, const std::string& memo, const db::IssueRecord& r) {
        _guarded([&] { db::update_pinned_issue_memo(id, memo, r); });
    };
    o.memo_editable = memo_editable;
    auto* card = new IssueCard(list->parentWidget(), std::move(issue), std::move(o));
    list->addWidget(card);
    return card;
}

void BacklogApp::_render_unread(QVBoxLayout* list, const std::vector<db::ListRow>& rows) {
    if (rows.empty()) {
        _place_empty_text(list, QCoreApplication::translate("MainWindow", "未読の更新はありません"));
        return;
    }
    const bool memo_editable = _app.settings().unread_memo_mode();
    for (const db::ListRow& row : rows)
        _add_card(list, row.issue, false, row.pinned, memo_editable);
}

void BacklogApp::_render_pinned(QVBoxLayout* list, const std::vector<db::ListRow>& rows) {
    if (rows.empty()) {
        _place_empty_text(list, QCoreApplication::translate("MainWindow", "ピン留めされた課題はありません"));
        return;
    }
    for (const db::ListRow& row : rows)
        _add_card(list, row.issue, true, true, false);
}

bool BacklogApp::_guarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        _error_later(texts::store_action_failed(QString::fromUtf8(e.what())));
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
        dialogs().error(this, texts::TITLE_ERROR, texts::config_unsaved(QString::fromUtf8(e.what())));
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
