#pragma once
// The text of the XDG autostart entry, apart from the file handling so tests can read it.
#include <filesystem>
#include <string>

namespace kanvio::platform {

// One argument of a desktop entry's Exec key, quoted as the format requires: in double
// quotes with `"`, `` ` ``, `$` and `\` escaped, `%` doubled, and then the string-value
// escapes applied (a literal backslash becomes four), so any path survives, spaces included.
std::string desktop_exec_argument(const std::string& arg);

// The whole entry starting `target`.
std::string desktop_entry_text(const std::filesystem::path& target);

} // namespace kanvio::platform
