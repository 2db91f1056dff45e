/*
 * Creates a temporary folder, makes it HOME and installs an in-memory credential store; the
 * destructor removes the store, puts HOME back and deletes the folder. HOME and the store are
 * process-wide, so only one such object should live at a time.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/config/config.hpp"

namespace kanvio::test {

TempHome::TempHome() : _keys(std::make_shared<MemoryCredentialStore>()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kanvio-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _path = tmpl;
    // An unset HOME is remembered as such, so the destructor unsets it again instead of leaving it
    // empty.
    if (const char* old = std::getenv("HOME")) {
        _had_home = true;
        _old_home = old;
    }
    ::setenv("HOME", _path.c_str(), 1);
    set_credential_store(_keys);
}

TempHome::~TempHome() {
    set_credential_store(nullptr);
    if (_had_home) ::setenv("HOME", _old_home.c_str(), 1);
    else ::unsetenv("HOME");
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

} // namespace kanvio::test
