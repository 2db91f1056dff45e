// The Startup folder shortcut: a shell link to the program, made through IShellLinkW. The
// folder is the shell's own (company machines often redirect it), and Windows' "startup
// apps" switch (Task Manager, Settings) counts: a shortcut the user disabled there does not
// start the program, so the switch shows it off; switching it on clears that state.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/os.hpp"
#include "platform/autostart.hpp"
#include "platform/com_scope_win.hpp"

namespace kanvio::platform {

namespace {

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string describe(HRESULT hr) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    const std::string code = hresult_code(hr);
    return message.empty() ? code : narrow(message) + " (" + code + ")";
}

[[noreturn]] void fail(const std::string& what, HRESULT hr) {
    throw Error(ErrorCategory::System, what + ": " + describe(hr));
}

// Windows' own record of the Startup folder's entries the user switched off: one binary
// value per file name, whose first byte is odd when the entry is disabled.
constexpr const wchar_t* APPROVED_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";
constexpr const wchar_t* LINK_NAME = L"Kanvio.lnk";

bool disabled_in_startup_apps() {
    BYTE data[64] = {};
    DWORD size = sizeof data, type = 0;
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, APPROVED_KEY, LINK_NAME, RRF_RT_REG_BINARY, &type, data, &size);
    return status == ERROR_SUCCESS && size >= 1 && (data[0] & 1) != 0;
}

// Clears the user's "disabled" for the entry: without a value, an entry is enabled.
void clear_startup_apps_state() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, APPROVED_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    const LSTATUS status = ::RegDeleteValueW(key, LINK_NAME);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail("cannot clear the entry's state in Windows' startup apps", HRESULT_FROM_WIN32(status));
}

std::filesystem::path startup_folder() {
    // Not verified: a missing folder is reported when the shortcut is saved into it.
    PWSTR folder = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_DONT_VERIFY, nullptr, &folder);
    std::filesystem::path path;
    if (SUCCEEDED(hr) && folder != nullptr) path = folder;
    ::CoTaskMemFree(folder);
    if (!path.empty()) return path;
    // Where the shell cannot tell, the folder's default place.
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    const std::filesystem::path base = appdata != nullptr ? appdata : L"";
    return base / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Startup";
}

} // namespace

std::filesystem::path program_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) fail("cannot find the program's own path", HRESULT_FROM_WIN32(GetLastError()));
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::filesystem::path autostart_entry_path() {
    return startup_folder() / LINK_NAME;
}

bool autostart_exists() {
    std::error_code ec;
    return std::filesystem::is_regular_file(autostart_entry_path(), ec) && !disabled_in_startup_apps();
}

void create_autostart_entry(const std::filesystem::path& target) {
    // The Startup folder is not created when missing: saving then fails and says so.
    const auto link_path = autostart_entry_path();
    ComScope com;
    ComRef<IShellLinkW> link;
    HRESULT hr =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
    if (FAILED(hr)) fail("cannot create a shell link", hr);
    hr = link->SetPath(target.wstring().c_str());
    if (FAILED(hr)) fail("cannot set the shortcut's target", hr);
    ComRef<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.put_void());
    if (FAILED(hr)) fail("cannot save a shell link", hr);
    hr = file->Save(link_path.wstring().c_str(), TRUE);
    if (FAILED(hr)) fail("cannot write " + narrow(link_path.wstring()), hr);
    clear_startup_apps_state();
}

void create_autostart_entry() {
    create_autostart_entry(program_path());
}

void delete_autostart_entry() {
    const auto link_path = autostart_entry_path();
    std::error_code ec;
    if (std::filesystem::is_regular_file(link_path, ec) && !std::filesystem::remove(link_path, ec) && ec)
        throw Error(ErrorCategory::System,
                    "cannot delete " + narrow(link_path.wstring()) + ": " + os::error_text(ec));
    // No trace left: a later shortcut starts out enabled.
    clear_startup_apps_state();
}

} // namespace kanvio::platform
