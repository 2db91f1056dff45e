// The XDG autostart entry: a desktop entry file that session managers start at login.
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/base/error.hpp"
#include "core/config/config.hpp"
#include "platform/autostart.hpp"
#include "platform/autostart_desktop_entry.hpp"

namespace kanvio::platform {

namespace {

std::filesystem::path config_home() {
    // The base directory rules: a relative XDG_CONFIG_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) return xdg;
    return home_dir() / ".config";
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p, const std::error_code& ec) {
    throw Error(ErrorCategory::System, what + " " + p.string() + ": " + ec.message());
}

} // namespace

std::filesystem::path program_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw Error(ErrorCategory::System, "cannot find the program's own path: " + ec.message());
    return p;
}

std::filesystem::path autostart_entry_path() {
    return config_home() / "autostart" / "kanvio.desktop";
}

bool autostart_exists() {
    std::error_code ec;
    return std::filesystem::is_regular_file(autostart_entry_path(), ec);
}

void create_autostart_entry(const std::filesystem::path& target) {
    const auto entry = autostart_entry_path();
    std::error_code ec;
    // Unlike Windows' Startup folder, the autostart folder is often missing on a fresh
    // account; desktops create it on demand, and so do we.
    std::filesystem::create_directories(entry.parent_path(), ec);
    if (ec) fail("cannot create", entry.parent_path(), ec);

    // Written beside the entry and renamed over it, so a session manager never reads half a file.
    const auto tmp = entry.parent_path() / (entry.filename().string() + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << desktop_entry_text(target);
        out.close();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            throw Error(ErrorCategory::System, "cannot write " + tmp.string());
        }
    }
    std::filesystem::rename(tmp, entry, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        fail("cannot replace", entry, ec);
    }
}

void create_autostart_entry() {
    create_autostart_entry(program_path());
}

void delete_autostart_entry() {
    const auto entry = autostart_entry_path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(entry, ec)) return;
    if (!std::filesystem::remove(entry, ec) && ec) fail("cannot delete", entry, ec);
}

} // namespace kanvio::platform
