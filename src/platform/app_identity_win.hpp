#pragma once
// The Start menu shortcut's application id, with its paths handed in, for tests. Windows only.
#include <filesystem>
#include <string>
#include <vector>

namespace kanvio::platform {

// The System.AppUserModel.ID a shortcut carries; empty when it has none. Throws kanvio::Error
// (category System) when the shortcut cannot be read.
std::wstring shortcut_app_id(const std::filesystem::path& link);

// The toast activator's class a shortcut carries (System.AppUserModel.ToastActivatorCLSID) as
// "{...}"; empty when it has none. Throws kanvio::Error (category System).
std::wstring shortcut_toast_activator(const std::filesystem::path& link);

// Writes System.AppUserModel.ID = `id` and the toast activator's class on an existing shortcut. Throws
// kanvio::Error (category System) when it cannot be written.
void write_shortcut_app_id(const std::filesystem::path& link, const std::wstring& id);

// Makes the shortcut `link` to `target`, carrying `id` and the toast activator's class. Throws kanvio::Error
// (category System).
void create_shortcut_with_app_id(const std::filesystem::path& link, const std::filesystem::path& target,
                                 const std::wstring& id);

enum class StartMenuEntry { Kept, IdWritten, Created };

// The first of `candidates` that exists gets `id` and the toast activator's class unless it
// carries both already; with none
// existing, `create_at` is made for `target` (its folder must exist). Throws kanvio::Error.
StartMenuEntry ensure_app_id_entry(const std::vector<std::filesystem::path>& candidates,
                                   const std::filesystem::path& create_at,
                                   const std::filesystem::path& target, const std::wstring& id);

// forget_entries_of_copied_program with its paths handed in: `program` is the running
// program, `entry` the Start menu entry it makes for itself. True when the program counts as
// copied (no installation of this user names its folder) and its entry and class were removed.
bool forget_entries_of_copied_program(const std::filesystem::path& program,
                                      const std::filesystem::path& entry);

} // namespace kanvio::platform
