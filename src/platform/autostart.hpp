#pragma once
// Starting the program when the user logs in. The entry file is the setting: whether it
// exists is read afresh each time, so an entry deleted by hand is noticed.
//   Linux:   an XDG autostart entry, $XDG_CONFIG_HOME/autostart/kanvio.desktop
//            (~/.config/autostart when XDG_CONFIG_HOME is unset or not absolute).
//   Windows: a shell link, %APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup\Kanvio.lnk.
// Paths are derived at call time, so tests point HOME or XDG_CONFIG_HOME elsewhere.
#include <filesystem>
#include <string>

namespace kanvio::platform {

// The absolute path of the running program, which the entry starts.
std::filesystem::path program_path();
// Where the entry lives.
std::filesystem::path autostart_entry_path();
// Whether the entry exists as a regular file.
bool autostart_exists();
// Writes the entry for `target`, replacing one that is there. Throws kanvio::Error
// (category System) with the reason when it cannot be written.
void create_autostart_entry(const std::filesystem::path& target);
void create_autostart_entry(); // for program_path()
// Deletes the entry when it exists as a regular file; nothing otherwise. Throws
// kanvio::Error (category System) when it cannot be deleted.
void delete_autostart_entry();

} // namespace kanvio::platform
