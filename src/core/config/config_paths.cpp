// The per-user folder, derived from the home folder at every call (tests point HOME elsewhere).
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/os.hpp"
#include "core/base/path_text.hpp"
#include "core/config/config.hpp"

namespace kanvio {


std::filesystem::path home_dir() {
    auto home = os::home_dir();
    if (home.empty()) throw Error(ErrorCategory::ConfigFile, "the home folder is unknown");
    return home;
}

std::filesystem::path CONFIG_DIR() { return home_dir() / ".kanvio"; }
std::filesystem::path CONFIG_FILE() { return CONFIG_DIR() / "config.json"; }
std::filesystem::path log::default_file() {
    return CONFIG_DIR() / "kanvio.log";
}

std::filesystem::path db_file_path() {
    const auto dir = CONFIG_DIR();
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    if (ec && !std::filesystem::is_directory(dir))
        throw Error(ErrorCategory::ConfigFile, "cannot create " + utf8_text(dir) + ": " + os::error_text(ec));
    return dir / "velmora.db";
}

std::string get_db_path() {
    return utf8_text(db_file_path());
}

} // namespace kanvio
