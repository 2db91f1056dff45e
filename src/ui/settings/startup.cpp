/*
 * Offers the list order, the memo switch and the start-at-login switch, which are saved along two
 * different paths. The first two only emit edited(); the owner then reads them through
 * sort_order() and unread_memo_mode() and stores them in Settings. The login switch bypasses
 * Settings: it creates or deletes the autostart entry at once and takes its state from whether
 * that entry exists.
 */
#include "ui/settings/startup.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVariant>

#include "platform/autostart.hpp"
#include "ui/dialogs.hpp"
#include "ui/error_texts.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

namespace st = settings_style;

namespace {

// The macro only marks the text for the translation tools; the lookup happens in the constructor,
// when the items are added.
const char* const SORT_NEWEST = QT_TRANSLATE_NOOP("Settings", "更新日（新しい順）");
const char* const SORT_OLDEST = QT_TRANSLATE_NOOP("Settings", "更新日（古い順）");

// The indexes must match the order in which the constructor adds the items: 0 is newest first, 1
// stands for anything else.
int sort_index(SortOrder order) {
    return order == SortOrder::NewestFirst ? 0 : 1;
}

} // namespace

StartupCard::StartupCard(const Settings& saved, QWidget* parent) : SettingsCard(parent) {
    auto* sort_row = new QWidget(this);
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
    // Each item carries its enum value as an int, so sort_order() does not depend on the
    // translated text or on the item's position.
    _sort_order->addItem(QCoreApplication::translate("Settings", SORT_NEWEST),
                         QVariant::fromValue(static_cast<int>(SortOrder::NewestFirst)));
    _sort_order->addItem(QCoreApplication::translate("Settings", SORT_OLDEST),
                         QVariant::fromValue(static_cast<int>(SortOrder::OldestFirst)));
    st::fit_items(_sort_order);
    _sort_order->setCurrentIndex(sort_index(saved.sort_order()));
    // activated() fires only for a choice by the user, as clicked() does for the switches. Setting
    // the controls from code, as show_saved() does, therefore starts no save.
    connect(_sort_order, &QComboBox::activated, this, &StartupCard::edited);
    row->addWidget(_sort_order);
    row->addStretch(1);
    add(sort_row, 0, 12, {});

    _unread_memo =
        make_switch(QCoreApplication::translate("Settings", "未読タブでメモ入力を有効にする"), this);
    _unread_memo->setObjectName("unread_memo_switch");
    _unread_memo->setChecked(saved.unread_memo_mode());
    connect(_unread_memo, &QAbstractButton::clicked, this, &StartupCard::edited);
    add(_unread_memo, 0, 0);
    add(st::label(QCoreApplication::translate("Settings", "※ カードが縦に長くなります"), 10, theme::TEXT_MUT,
                  this),
        2, 12);

    _startup = make_switch(texts::os_text(texts::AUTOSTART_SWITCH), this);
    _startup->setObjectName("startup_switch");
    _startup->setChecked(platform::autostart_exists());
    connect(_startup, &QAbstractButton::clicked, this, &StartupCard::_on_startup_toggle);
    add(_startup, 0, 0);
    add(st::label(texts::os_text(texts::AUTOSTART_HINT), 10, theme::TEXT_MUT, this), 2, 0);
}

SortOrder StartupCard::sort_order() const {
    return static_cast<SortOrder>(_sort_order->currentData().toInt());
}

bool StartupCard::unread_memo_mode() const {
    return _unread_memo->isChecked();
}

// The login switch is left out because `saved` holds nothing about it.
void StartupCard::show_saved(const Settings& saved) {
    _unread_memo->setChecked(saved.unread_memo_mode());
    _sort_order->setCurrentIndex(sort_index(saved.sort_order()));
}

// The switch has already flipped when this runs, so `on` is the state the user wants, not the one
// before.
void StartupCard::_on_startup_toggle(bool on) {
    try {
        if (on)
            platform::create_autostart_entry();
        else
            platform::delete_autostart_entry();
    } catch (const std::exception& e) {
        dialogs().error(window(), texts::TITLE_ERROR,
                        texts::autostart_failed(error_texts::failure_reason(e)));
        // The state is asked for again rather than taken as the opposite of `on`, since a call
        // that threw may still have changed the entry. The blocker keeps the correction from being
        // signalled as a change.
        const QSignalBlocker quiet(_startup);
        _startup->setChecked(platform::autostart_exists());
    }
}

} // namespace kanvio::ui
