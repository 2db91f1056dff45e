// The Windows side of the temporary home: USERPROFILE points at a fresh folder whose name
// holds Japanese characters and a space (as a profile such as C:\Users\山田 太郎 does), so
// every test that uses it runs the configuration and the store under such a path.
#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "core/base/path_text.hpp"
#include "core/config/config.hpp"
#include "support/temp_home.hpp"

namespace kanvio::test {

namespace {

std::wstring old_profile(bool& had) {
    const wchar_t* v = _wgetenv(L"USERPROFILE");
    had = v != nullptr;
    return had ? std::wstring(v) : std::wstring();
}

} // namespace

TempHome::TempHome() : _keys(std::make_shared<MemoryCredentialStore>()) {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path() / ("kanvio-home-" + std::to_string(seed()));
    _path = base / L"\u5c71\u7530 \u592a\u90ce"; // 山田 太郎
    std::filesystem::create_directories(_path);
    _old_home = utf8_text(old_profile(_had_home)); // kept as UTF-8, like every text here
    if (_wputenv_s(L"USERPROFILE", _path.c_str()) != 0) throw std::runtime_error("cannot set USERPROFILE");
    set_credential_store(_keys);
}

TempHome::~TempHome() {
    set_credential_store(nullptr);
    _wputenv_s(L"USERPROFILE", _had_home ? path_from_utf8(_old_home).c_str() : L"");
    std::error_code ec;
    std::filesystem::remove_all(_path.parent_path(), ec);
}

} // namespace kanvio::test
