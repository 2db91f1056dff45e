/*
 * Builds the settings dialog as one scrolling column of cards and ties the cards together. The
 * notifications, start-up and interval cards report a user's change through edited(), and each
 * such signal runs one save that reads all three and writes through the AppFacade. If that write
 * throws, the same three cards are refilled from the facade's settings. The remaining cards take
 * no part in this save; two links join them, so that an authentication refreshes the project list
 * and a reset cancels a running authentication. The save path uses the three card pointers
 * unchecked, so _build() must have set them first.
 */
#include "ui/settings/settings_window.hpp"

#include <QCoreApplication>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/base/build_settings.hpp"
#include "ui/app_facade.hpp"
#include "ui/settings/endpoints.hpp"
#include "ui/settings/interval.hpp"
#include "ui/settings/notifications.hpp"
#include "ui/settings/projects.hpp"
#include "ui/settings/reset.hpp"
#include "ui/settings/startup.hpp"
#include "ui/settings/style.hpp"
#include "ui/settings/support.hpp"
#include "ui/settings/workspaces.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;
using theme::css;

SettingsWindow::SettingsWindow(AppFacade& app, QWidget* parent) : QDialog(parent), _app(app) {
    setObjectName("SettingsWindow");
    setWindowTitle(QCoreApplication::translate("Settings", "設定"));
    setAccessibleName(windowTitle());
    // 800 is only the opening height: the width is pinned at 500, while the height can be dragged
    // down to 200, with the scroll area taking what no longer fits.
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

    _build();
    // All input of the application goes to this window until it closes.
    setModal(true);
}

// Nothing is deleted by hand: the cards are children of the scrolled content, so Qt frees them
// with the window and the member pointers only refer to them.
SettingsWindow::~SettingsWindow() = default;

// Runs on each show, not just the first. The base class goes first so that QDialog finishes its
// own show handling before the window is brought forward and made active.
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
    // The content follows the viewport's width. With the horizontal bar switched off, a wider
    // content would be cut off with no way to reach the rest.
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
    // The rule names this one widget, so the background does not spread to the cards and controls
    // inside it.
    content->setStyleSheet(QString("QWidget#settings_content { background: %1; }").arg(css(theme::BG)));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(14, 0, 14, 0);
    body->setSpacing(0);
    scroll->setWidget(content);

    // One copy fills all three cards, so they open on the same state. It ends with this function;
    // later reads ask the facade again.
    const Settings saved = _app.settings();
    _section(body, QCoreApplication::translate("Settings", "ワークスペース設定"));
    auto* workspaces = new WorkspacesCard(_app, content);
    body->addWidget(workspaces);
    body->addSpacing(8);
    body->addWidget(new EndpointsCard(content));

    _section(body, QCoreApplication::translate("Settings", "通知設定"));
    _notifications = new NotificationsCard(saved, content);
    connect(_notifications, &NotificationsCard::edited, this, &SettingsWindow::_autosave);
    body->addWidget(_notifications);

    _section(body, QCoreApplication::translate("Settings", "表示・起動設定"));
    _startup = new StartupCard(saved, content);
    connect(_startup, &StartupCard::edited, this, &SettingsWindow::_autosave);
    body->addWidget(_startup);

    _section(body, QCoreApplication::translate("Settings", "監視間隔"));
    _interval = new IntervalCard(saved, content);
    connect(_interval, &IntervalCard::edited, this, &SettingsWindow::_autosave);
    body->addWidget(_interval);

    _section(body, QCoreApplication::translate("Settings", "監視プロジェクト管理"));
    auto* projects = new ProjectsCard(_app, content);
    // WorkspacesCard emits this after the new projects have been applied to the configuration, and
    // not after a failed run, so refresh() finds the new list in place.
    connect(workspaces, &WorkspacesCard::authenticated, projects, &ProjectsCard::refresh);
    body->addWidget(projects);

    _section(body, QCoreApplication::translate("Settings", "設定リセット"));
    auto* reset = new ResetCard(_app, content);
    // Both cards live on the UI thread, so the slot runs inside the emit: the job is marked
    // cancelled before ResetCard begins deleting, and _finish_auth() then returns without saving.
    connect(reset, &ResetCard::resetting, workspaces, &WorkspacesCard::cancel_authentication);
    body->addWidget(reset);

    _section(body, QCoreApplication::translate("Settings", "開発支援"));
    body->addWidget(new SupportCard(content));

    auto* version =
        st::label(texts::version_line(QString::fromUtf8(APP_VERSION)), 10, theme::TEXT_MUT, content);
    version->setObjectName("version_line");
    body->addSpacing(16);
    body->addWidget(version, 0, Qt::AlignHCenter);
    body->addSpacing(4);
    body->addSpacing(8);
    // Takes up the spare height of a tall window, so the cards stay at the top at their own size.
    body->addStretch(1);
}

// The header is parented to the widget that `body` is installed on, so the layout must already
// belong to one. The space of 20 above the header also serves as the top margin of the first
// section, since `body` has none.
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

void SettingsWindow::_autosave() {
    // The values are all read before the edit starts, so a change in one card also writes what the
    // other two show at that moment.
    const std::optional<NotifyTarget> target = _notifications->target();
    const int minutes = _interval->minutes();
    const bool desktop = _notifications->desktop_notification();
    const bool memo = _startup->unread_memo_mode();
    const bool quick = _notifications->quick_notification();
    const SortOrder order = _startup->sort_order();
    try {
        // In this order: a key the file lacks is added at its end, so the order is the file's.
        _app.edit([&](Settings& s) {
            // Without a target from the card, the stored one stays as it is; the other five values
            // are written regardless.
            if (target) s.set_notify_target(*target);
            s.set_polling_interval(minutes);
            s.set_desktop_notification(desktop);
            s.set_unread_memo_mode(memo);
            s.set_sort_order(order);
            s.set_quick_notification(quick);
        });
    } catch (const std::exception& e) {
        // The file is still the last whole one: the controls go back to what it holds.
        _show_saved_values();
        // Told last, so the controls already show the saved values when the message appears.
        tell_unsaved(this, e);
    }
}

// Reads the facade afresh instead of remembering old values. A card's show_saved() must not emit
// edited(): that would start another save from here, and while saving keeps failing, each save
// would lead back to this method.
void SettingsWindow::_show_saved_values() {
    const Settings saved = _app.settings();
    _notifications->show_saved(saved);
    _startup->show_saved(saved);
    _interval->show_saved(saved);
}

} // namespace kanvio::ui
