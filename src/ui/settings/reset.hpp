#pragma once
// The reset's deletions, apart from the window so that each can be tried and reported.
#include <QStringList>
#include <filesystem>
#include <functional>

namespace kanvio::ui {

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

} // namespace kanvio::ui
