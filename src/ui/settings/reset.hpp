#pragma once
// The reset card, and the reset's deletions apart from it so that each can be tried and
// reported.
#include <QStringList>
#include <filesystem>
#include <functional>

#include "ui/settings/card.hpp"

namespace kanvio::ui {

class AppFacade;

// The three things the reset deletes, in this order. Tests replace one to make it fail.
struct ResetSteps {
    std::function<void()> delete_autostart;                          // the login entry
    std::function<void()> clear_keys;                                // every API key of the program
    std::function<void(const std::filesystem::path&)> remove_folder; // the per-user folder, whole
};

// The real ones.
ResetSteps system_reset_steps();
// The steps the reset uses: the real ones unless a test has put others in place.
ResetSteps current_reset_steps();
// Empty members are taken from system_reset_steps(); a default-constructed value restores them all.
void set_reset_steps(ResetSteps steps);

// Tries every step, whatever failed before, and returns one line per failure in step order:
// "スタートアップ削除: …", "APIキー削除: …", "設定フォルダ削除: …". The folder is removed only
// when it exists.
QStringList reset_everything(const ResetSteps& steps);

// Asks, then deletes everything the program left on the machine and ends the program.
class ResetCard : public SettingsCard {
    Q_OBJECT
public:
    ResetCard(AppFacade& app, QWidget* parent);

signals:
    // The polling has stopped for good and the deletions come next: a running
    // authentication must not save its result.
    void resetting();

private:
    void _reset_and_quit();

    AppFacade& _app;
};

} // namespace kanvio::ui
