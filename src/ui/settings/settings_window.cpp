#include "ui/settings/settings_window.hpp"

#include <QCoreApplication>

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/base/build_settings.hpp"
#include "platform/autostart.hpp"
#include "ui/app_facade.hpp"
#include "ui/opener.hpp"
#include "ui/settings/style.hpp"
#include "ui/settings/workspaces.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

namespace st = settings_style;
using theme::css;

namespace {

const char* const INTERVAL_CHOICES[] = {"5", "10", "15", "20", "25", "30"};
const char* const SORT_NEWEST = QT_TRANSLATE_NOOP("Settings", "更新日（新しい順）");
const char* const SORT_OLDEST = QT_TRANSLATE_NOOP("Settings", "更新日（古い順）");

void add(QVBoxLayout* layout, QWidget* w, int above, int below, Qt::Alignment align = Qt::AlignLeft) {
    if (above > 0) layout->addSpacing(above);
    layout->addWidget(w, 0, align);
    if (below > 0) layout->addSpacing(below);
}

// A switch of this window: bold 12 in the primary text colour.
widgets::ToggleSwitch* make_switch(const QString& text, QWidget* parent) {
    auto* s = new widgets::ToggleSwitch(text, parent);
    s->setFont(theme::F(12));
    s->set_text_color(theme::TEXT_PRI);
    return s;
}

QString radio_style() {
    return QString("QRadioButton { color: %1; spacing: 6px; background: transparent; }"
                   "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px;"
                   " border: 2px solid %2; background: %3; }"
                   "QRadioButton::indicator:hover { border-color: %4; }"
                   "QRadioButton::indicator:checked { width: 8px; height: 8px; border: 4px solid %5; }"
                   "QRadioButton::indicator:checked:hover { border-color: %4; }"
                   "QRadioButton:focus { color: %4; }")
        .arg(css(theme::TEXT_PRI), css(theme::TEXT_MUT), css(theme::CARD), css(theme::ACCENT_DARK),
             css(theme::ACCENT));
}

} // namespace

QString notify_label(NotifyTarget target) {
    for (const auto& entry : NOTIFY_LABELS)
        if (entry.value == target) return entry.text();
    return NOTIFY_LABELS[0].text();
}

NotifyTarget NOTIFY_REVERSE(const QString& label) {
    for (const auto& entry : NOTIFY_LABELS)
        if (label == entry.text()) return entry.value;
    return NotifyTarget::All;
}

SettingsWindow::SettingsWindow(AppFacade& app, QWidget* parent) : QDialog(parent), _app(app) {
    setObjectName("SettingsWindow");
    setWindowTitle(QCoreApplication::translate("Settings", "設定"));
    setAccessibleName(windowTitle());
    resize(500, 800);
    setFixedWidth(500);
    setMinimumHeight(200);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::BG);
    setPalette(pal);
    // Masked keys show bullets. The rule sits here, above the entries: on an entry's own
    // style sheet Qt ignores it once an ancestor has a style sheet too.
    setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");

    for (const Workspace& w : _app.settings().workspaces())
        _workspaces.push_back(std::make_shared<Workspace>(w));
    if (_workspaces.empty()) _workspaces.push_back(std::make_shared<Workspace>());

    _build();
    // All input of the application goes to this window until it closes.
    setModal(true);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void SettingsWindow::_build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("settings_body");
    scroll->setAccessibleName(windowTitle());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QString("QScrollArea { background: %1; border: none; }"
                "QScrollBar:vertical { background: %1; width: 12px; margin: 2px; }"
                "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 30px; }"
                "QScrollBar::handle:vertical:hover { background: %3; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css(theme::BG), css(theme::BORDER), css(theme::ACCENT)));
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName("settings_content");
    content->setStyleSheet(QString("QWidget#settings_content { background: %1; }").arg(css(theme::BG)));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(14, 0, 14, 0);
    body->setSpacing(0);
    scroll->setWidget(content);

    _section(body, QCoreApplication::translate("Settings", "ワークスペース設定"));
    _build_workspaces_card(_card(body));
    _build_endpoints_card(_card(body, 8));
    _section(body, QCoreApplication::translate("Settings", "通知設定"));
    _build_notify_card(_card(body));
    _section(body, QCoreApplication::translate("Settings", "表示・起動設定"));
    _build_display_card(_card(body));
    _section(body, QCoreApplication::translate("Settings", "監視間隔"));
    _build_interval_card(_card(body));

    _section(body, QCoreApplication::translate("Settings", "監視プロジェクト管理"));
    QVBoxLayout* projects = _card(body);
    _project_add_frame = new QWidget(content);
    _project_add_frame->setObjectName("project_add_frame");
    new QHBoxLayout(_project_add_frame);
    _project_add_frame->layout()->setContentsMargins(0, 0, 0, 0);
    _registered_frame = new QWidget(content);
    _registered_frame->setObjectName("registered_frame");
    new QVBoxLayout(_registered_frame);
    _registered_frame->layout()->setContentsMargins(0, 0, 0, 0);
    _registered_frame->layout()->setSpacing(4);
    projects->addWidget(_project_add_frame);
    projects->addSpacing(8);
    projects->addWidget(_registered_frame);
    try {
        _refresh_project_area();
    } catch (const std::exception&) {
        // A store that cannot be read leaves the card empty; the rest of the window works.
    }

    _section(body, QCoreApplication::translate("Settings", "設定リセット"));
    _build_reset_card(_card(body));
    _section(body, QCoreApplication::translate("Settings", "開発支援"));
    _build_support_card(_card(body));

    auto* version =
        st::label(texts::version_line(QString::fromUtf8(APP_VERSION)), 10, theme::TEXT_MUT, content);
    version->setObjectName("version_line");
    add(body, version, 16, 4, Qt::AlignHCenter);
    body->addSpacing(8);
    body->addStretch(1);
}

void SettingsWindow::_section(QVBoxLayout* body, const QString& text) {
    auto* header = new QWidget(body->parentWidget());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* bar = new QFrame(header);
    bar->setFixedSize(3, 18);
    bar->setStyleSheet(QString("QFrame { background: %1; border-radius: 1px; }").arg(css(theme::ACCENT)));
    row->addWidget(bar);
    row->addSpacing(8);
    auto* title = st::label(text, 13, theme::TEXT_PRI, header);
    title->setAccessibleName(text);
    row->addWidget(title);
    row->addStretch(1);
    body->addSpacing(20);
    body->addWidget(header);
    body->addSpacing(6);
}

QVBoxLayout* SettingsWindow::_card(QVBoxLayout* body, int top_pad) {
    auto* card = new QFrame(body->parentWidget());
    card->setObjectName("settings_card");
    card->setStyleSheet(
        QString("QFrame#settings_card { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(css(theme::CARD), css(theme::BORDER))
            .arg(theme::RADIUS));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(15, 13, 15, 13); // 14/12 inside the 1 px border
    inner->setSpacing(0);
    if (top_pad > 0) body->addSpacing(top_pad);
    body->addWidget(card);
    return inner;
}

void SettingsWindow::_build_notify_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    add(card, st::label(QCoreApplication::translate("Settings", "通知対象"), 12, theme::TEXT_SEC, parent), 0,
        6);

    auto* radios = new QWidget(parent);
    auto* row = new QHBoxLayout(radios);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    _notify_group = new QButtonGroup(this);
    const auto configured = _app.settings().notify_target();
    for (const auto& entry : NOTIFY_LABELS) {
        auto* radio = new QRadioButton(entry.text(), radios);
        radio->setObjectName(
            QString("notify_%1").arg(QString::fromUtf8(notify_target_text(entry.value).data())));
        radio->setAccessibleName(radio->text());
        radio->setFont(theme::F(12));
        radio->setStyleSheet(radio_style());
        radio->setCursor(Qt::PointingHandCursor);
        // A value the table does not know selects no button and is written back unchanged.
        radio->setChecked(configured == entry.value);
        _notify_group->addButton(radio, static_cast<int>(entry.value));
        row->addWidget(radio);
    }
    add(card, radios, 0, 12);
    connect(_notify_group, &QButtonGroup::buttonClicked, this, [this] { _autosave(); });

    _desktop_notif_switch =
        make_switch(QCoreApplication::translate("Settings", "デスクトップ通知を有効にする"), parent);
    _desktop_notif_switch->setObjectName("desktop_notif_switch");
    _desktop_notif_switch->setChecked(_app.settings().desktop_notification());
    connect(_desktop_notif_switch, &QAbstractButton::clicked, this, [this] { _autosave(); });
    add(card, _desktop_notif_switch, 0, 0);

    _quick_notif_switch = make_switch(texts::QUICK_NOTIFICATION_SWITCH, parent);
    _quick_notif_switch->setObjectName("quick_notif_switch");
    _quick_notif_switch->setAccessibleDescription(texts::QUICK_NOTIFICATION_HINT);
    _quick_notif_switch->setChecked(_app.settings().quick_notification());
    connect(_quick_notif_switch, &QAbstractButton::clicked, this, [this] { _autosave(); });
    add(card, _quick_notif_switch, 8, 0);
    add(card, st::label(texts::QUICK_NOTIFICATION_HINT, 10, theme::TEXT_MUT, parent), 2, 0);
}

void SettingsWindow::_build_display_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    auto* sort_row = new QWidget(parent);
    auto* row = new QHBoxLayout(sort_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString sort_text = QCoreApplication::translate("Settings", "課題の並び順:");
    row->addWidget(st::label(sort_text, 12, theme::TEXT_SEC, sort_row));
    row->addSpacing(8);
    _sort_order =
        st::combo({theme::BORDER, theme::BORDER, theme::TEXT_MUT, theme::TEXT_PRI, 12, 160}, sort_row);
    _sort_order->setObjectName("sort_order");
    _sort_order->setAccessibleName(sort_text);
    _sort_order->addItems({QCoreApplication::translate("Settings", SORT_NEWEST),
                           QCoreApplication::translate("Settings", SORT_OLDEST)});
    // Anything but newest-first shows as oldest-first and is saved as such.
    st::fit_items(_sort_order);
    _sort_order->setCurrentIndex(_app.settings().sort_order() == SortOrder::NewestFirst ? 0 : 1);
    connect(_sort_order, &QComboBox::activated, this, [this] { _autosave(); });
    row->addWidget(_sort_order);
    row->addStretch(1);
    add(card, sort_row, 0, 12, {});

    _unread_memo_switch =
        make_switch(QCoreApplication::translate("Settings", "未読タブでメモ入力を有効にする"), parent);
    _unread_memo_switch->setObjectName("unread_memo_switch");
    _unread_memo_switch->setChecked(_app.settings().unread_memo_mode());
    connect(_unread_memo_switch, &QAbstractButton::clicked, this, [this] { _autosave(); });
    add(card, _unread_memo_switch, 0, 0);
    add(card,
        st::label(QCoreApplication::translate("Settings", "※ カードが縦に長くなります"), 10, theme::TEXT_MUT,
                  parent),
        2, 12);

    _startup_switch = make_switch(texts::os_text(texts::AUTOSTART_SWITCH), parent);
    _startup_switch->setObjectName("startup_switch");
    _startup_switch->setChecked(platform::autostart_exists());
    connect(_startup_switch, &QAbstractButton::clicked, this, &SettingsWindow::_on_startup_toggle);
    add(card, _startup_switch, 0, 0);
    add(card, st::label(texts::os_text(texts::AUTOSTART_HINT), 10, theme::TEXT_MUT, parent), 2, 0);
}

void SettingsWindow::_build_interval_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    auto* interval_row = new QWidget(parent);
    auto* row = new QHBoxLayout(interval_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString interval_text = QCoreApplication::translate("Settings", "間隔:");
    row->addWidget(st::label(interval_text, 12, theme::TEXT_SEC, interval_row));
    row->addSpacing(8);
    _interval = st::combo({theme::ACCENT, theme::ACCENT_DARK, theme::ACCENT_DARK, theme::ON_ACCENT, 12, 90},
                          interval_row);
    _interval->setObjectName("interval");
    _interval->setAccessibleName(interval_text);
    for (const char* choice : INTERVAL_CHOICES)
        _interval->addItem(choice);
    _interval_var = QString::number(_app.settings().polling_interval());
    const int index = _interval->findText(_interval_var);
    if (index < 0) {
        // A hand-edited value that is not a choice is shown as it is and kept until one is chosen.
        _interval->setCurrentIndex(-1);
        _interval->setPlaceholderText(_interval_var);
    } else {
        _interval->setCurrentIndex(index);
    }
    connect(_interval, &QComboBox::activated, this, [this](int i) {
        _interval_var = _interval->itemText(i);
        _autosave();
    });
    row->addWidget(_interval);
    row->addSpacing(8);
    row->addWidget(st::label(QCoreApplication::translate("Settings", "分\u3000（推奨: 15分）"), 12,
                             theme::TEXT_MUT, interval_row));
    row->addStretch(1);
    add(card, interval_row, 0, 4, {});
    add(card,
        st::label(
            QCoreApplication::translate("Settings", "※ 短い間隔は Backlog サーバーへの負荷が増加します"), 10,
            theme::TEXT_MUT, parent),
        0, 0);
}

void SettingsWindow::_build_reset_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    add(card, st::label(texts::os_text(texts::RESET_CARD), 11, theme::TEXT_MUT, parent), 0, 8);
    auto* reset = st::button(
        QCoreApplication::translate("Settings", "設定をリセットしてアプリを終了する"),
        {theme::CARD, QColor(0xFF, 0xEB, 0xEE), QColor(0xC6, 0x28, 0x28), QColor(0xFF, 0xCD, 0xD2), 12, 36},
        parent);
    reset->setObjectName("reset_btn");
    connect(reset, &QPushButton::clicked, this, &SettingsWindow::_reset_and_quit);
    add(card, reset, 0, 0);
}

void SettingsWindow::_build_support_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    add(card,
        st::label(QCoreApplication::translate("Settings",
                                              "このアプリは無料でご利用いただけます\n"
                                              "気に入ったら投げ銭で応援していただけると嬉しいです 🙏"),
                  12, theme::TEXT_MUT, parent),
        0, 8);
    auto* tip = st::button(
        QCoreApplication::translate("Settings", "☕  投げ銭で応援する"),
        {QColor(0xE6, 0x51, 0x00), theme::PIN_HOVER, theme::ON_ACCENT, std::nullopt, 12, 36}, parent);
    tip->setObjectName("tip_btn");
    connect(tip, &QPushButton::clicked, this,
            [] { open_url(texts::tip_url(QString::fromUtf8(VERSION_HOST))); });
    add(card, tip, 0, 0);
}

void SettingsWindow::_autosave() {
    // Every one of the instant keys from the controls as they stand, whichever was used.
    const auto checked = _notify_group->checkedButton();
    const std::optional<NotifyTarget> target =
        checked ? std::optional(static_cast<NotifyTarget>(_notify_group->id(checked))) : std::nullopt;
    bool is_number = false;
    const int minutes = _interval_var.toInt(&is_number);
    const bool desktop = _desktop_notif_switch->isChecked();
    const bool memo = _unread_memo_switch->isChecked();
    const bool quick = _quick_notif_switch->isChecked();
    const SortOrder order = _sort_order->currentIndex() == 0 ? SortOrder::NewestFirst : SortOrder::OldestFirst;
    try {
        _app.edit([&](Settings& s) {
            if (target) s.set_notify_target(*target);
            if (is_number) s.set_polling_interval(minutes);
            s.set_desktop_notification(desktop);
            s.set_unread_memo_mode(memo);
            s.set_sort_order(order);
            s.set_quick_notification(quick);
        });
    } catch (const std::exception& e) {
        // The file is still the last whole one: the controls go back to what it holds.
        _show_saved_values();
        _tell_unsaved(e.what());
        return;
    }
}

} // namespace kanvio::ui
