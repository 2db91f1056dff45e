#pragma once
// Paths as UTF-8 text and back. Windows keeps paths as UTF-16 and its narrow form is the
// ANSI code page, which cannot hold every name (a profile folder such as C:\Users\山田):
// SQLite, messages and logs always get UTF-8, and files are opened through the path itself.
#include <filesystem>
#include <string>
#include <string_view>

namespace kanvio {

inline std::string utf8_text(const std::filesystem::path& p) {
    const std::u8string text = p.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace kanvio
