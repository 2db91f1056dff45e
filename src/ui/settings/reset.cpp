// Reset and quit: everything the program left on the machine goes, then the program ends.
#include "ui/settings/reset.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/os.hpp"
#include "core/base/path_text.hpp"
#include "core/config/config.hpp"
#include "platform/app_identity.hpp"
#include "platform/autostart.hpp"
#include "ui/app_facade.hpp"
#include "ui/dialogs.hpp"
#include "ui/error_texts.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;

namespace {

ResetSteps g_steps;

void remove_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) throw Error(ErrorCategory::System, "cannot delete " + utf8_text(dir) + ": " + os::error_text(ec));
}

QString line(const char* label, const std::exception& e) {
    return QCoreApplication::translate("Reset", label) + error_texts::failure_reason(e);
}

} // namespace

ResetSteps system_reset_steps() {
    return {[] {
                platform::delete_autostart_entry();
                platform::forget_entries_of_copied_program();
            },
            [] { clear_api_keys(); }, remove_folder};
}

ResetSteps current_reset_steps() {
    ResetSteps steps = system_reset_steps();
    if (g_steps.delete_autostart) steps.delete_autostart = g_steps.delete_autostart;
    if (g_steps.clear_keys) steps.clear_keys = g_steps.clear_keys;
    if (g_steps.remove_folder) steps.remove_folder = g_steps.remove_folder;
    return steps;
}

void set_reset_steps(ResetSteps steps) {
    g_steps = std::move(steps);
}

QStringList reset_everything(const ResetSteps& steps) {
    QStringList failures;
    try {
        steps.delete_autostart();
    } catch (const std::exception& e) {
        failures << line(QT_TRANSLATE_NOOP("Reset", "スタートアップ削除: "), e);
    }
    try {
        steps.clear_keys();
    } catch (const std::exception& e) {
        failures << line(QT_TRANSLATE_NOOP("Reset", "APIキー削除: "), e);
    }
    const auto dir = CONFIG_DIR();
    try {
        std::error_code ec;
        if (std::filesystem::exists(dir, ec)) steps.remove_folder(dir);
    } catch (const std::exception& e) {
        // The folder itself, which the user is asked to remove by hand; why goes to the log.
        error_texts::failure_reason(e);
        failures << QCoreApplication::translate("Reset", "設定フォルダ削除: ") +
                        QDir::toNativeSeparators(QString::fromStdString(utf8_text(dir)));
    }
    return failures;
}

ResetCard::ResetCard(AppFacade& app, QWidget* parent) : SettingsCard(parent), _app(app) {
    add(st::label(texts::os_text(texts::RESET_CARD), 11, theme::TEXT_MUT, this), 0, 8);
    auto* reset =
        st::button(QCoreApplication::translate("Settings", "設定をリセットしてアプリを終了する"),
                   {theme::CARD, theme::DANGER_FACE, theme::DANGER_TEXT, theme::DANGER_BORDER, 12, 36}, this);
    reset->setObjectName("reset_btn");
    connect(reset, &QPushButton::clicked, this, &ResetCard::_reset_and_quit);
    add(reset, 0, 0);
}

void ResetCard::_reset_and_quit() {
    if (!dialogs().ask_yes_no(window(), QCoreApplication::translate("Reset", "設定リセット"),
                              QCoreApplication::translate(
                                  "Reset", "設定ファイル・データベース・スタートアップ登録をすべて削除して"
                                           "アプリを終了します。\n\nよろしいですか？")))
        return;

    // Nothing may write the folder or the store again once they are gone: the poller's
    // threads are stopped and joined (within the limit), a running authentication will not
    // save its result, and what they posted before is handled now, while the folder is
    // still there.
    try {
        _app.stop_polling_for_good();
    } catch (...) {
        // A stop that fails does not stop the reset.
    }
    emit resetting();
    QCoreApplication::sendPostedEvents();

    const QStringList failures = reset_everything(current_reset_steps());
    if (!failures.isEmpty())
        dialogs().warning(window(), QCoreApplication::translate("Reset", "一部削除できませんでした"),
                          texts::reset_failures(failures));
    else
        dialogs().info(window(), QCoreApplication::translate("Reset", "リセット完了"),
                       texts::os_text(texts::RESET_DONE));
    _app.quit();
}

} // namespace kanvio::ui
