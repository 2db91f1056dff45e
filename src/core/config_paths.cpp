// The per-user folder, derived from the home folder at every call (tests point HOME elsewhere).
#include <cstdlib>
#include <system_error>

#include "core/config.hpp"
#include "core/error.hpp"

#ifdef _WIN32
static const char* const HOME_VARIABLE = "USERPROFILE";
#else
#include <pwd.h>
#include <unistd.h>
static const char* const HOME_VARIABLE = "HOME";
#endif

namespace kanvio {

namespace {
std::filesystem::path home_from_passwd() {
#ifdef _WIN32
    return {};
#else
    const passwd* pw = getpwuid(getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? std::filesystem::path(pw->pw_dir)
                                                    : std::filesystem::path();
#endif
}
} // namespace

std::filesystem::path home_dir() {
    const char* home = std::getenv(HOME_VARIABLE);
    if (home != nullptr && *home != '\0') return std::filesystem::path(home);
    auto fallback = home_from_passwd();
    if (fallback.empty()) throw Error(ErrorCategory::ConfigFile, "the home folder is unknown");
    return fallback;
}

std::filesystem::path CONFIG_DIR() { return home_dir() / ".kanvio"; }
std::filesystem::path CONFIG_FILE() { return CONFIG_DIR() / "config.json"; }

std::string get_db_path() {
    const auto dir = CONFIG_DIR();
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    if (ec && !std::filesystem::is_directory(dir))
        throw Error(ErrorCategory::ConfigFile, "cannot create " + dir.string() + ": " + ec.message());
    return (dir / "velmora.db").string();
}

} // namespace kanvio
