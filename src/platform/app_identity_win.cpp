// The application id on the process and on the Start menu shortcut. The shell reads a
// shortcut's id from its property store (System.AppUserModel.ID), and with it the class that
// it calls for a click on a toast kept in the notification centre
// (System.AppUserModel.ToastActivatorCLSID); an installer that made the shortcut without
// them, or a program copied by hand, is mended here at start.
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cwchar>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/log.hpp"
#include "core/base/path_text.hpp"
#include "platform/app_identity.hpp"
#include "platform/app_identity_win.hpp"
#include "platform/autostart.hpp"
#include "platform/com_scope_win.hpp"
#include "platform/toast_activator_win.hpp"
#include "platform/toast_notifier_win.hpp"
#include "platform/winrt_toast_abi.hpp"

namespace kanvio::platform {

namespace {

using winrt::ComRef;

// System.AppUserModel.ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
const PROPERTYKEY APP_ID_KEY{{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}},
                             5};
// System.AppUserModel.ToastActivatorCLSID: the same set, 26.
const PROPERTYKEY ACTIVATOR_KEY{
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 26};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& link, HRESULT hr) {
    throw Error(ErrorCategory::System, what + " " + utf8_text(link) + " (" + hresult_code(hr) + ")");
}

// A shell link loaded from `link` (or a new one), with its file and property store.
struct Link {
    ComRef<IShellLinkW> shell;
    ComRef<IPersistFile> file;
    ComRef<IPropertyStore> store;
};

Link open_link(const std::filesystem::path& link, bool load, DWORD mode) {
    Link l;
    HRESULT hr =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, l.shell.put_void());
    if (FAILED(hr)) fail("cannot make a shell link for", link, hr);
    l.file = l.shell.as<IPersistFile>(IID_IPersistFile);
    l.store = l.shell.as<IPropertyStore>(IID_IPropertyStore);
    if (!l.file || !l.store) fail("the shell link has no property store for", link, E_NOINTERFACE);
    if (load) {
        hr = l.file->Load(link.c_str(), mode);
        if (FAILED(hr)) fail("cannot read", link, hr);
    }
    return l;
}

// One property of the link as text ("" when unset or of another type), the value freed after.
template <class ToText>
std::wstring read_property(Link& l, const PROPERTYKEY& key, const char* what,
                           const std::filesystem::path& link, ToText to_text) {
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT hr = l.store->GetValue(key, &value);
    if (FAILED(hr)) fail(what, link, hr);
    std::wstring text = to_text(value);
    PropVariantClear(&value);
    return text;
}

std::wstring read_app_id(Link& l, const std::filesystem::path& link) {
    return read_property(l, APP_ID_KEY, "cannot read the application id of", link, [](const PROPVARIANT& v) {
        return v.vt == VT_LPWSTR && v.pwszVal != nullptr ? std::wstring(v.pwszVal) : std::wstring();
    });
}

std::wstring read_activator(Link& l, const std::filesystem::path& link) {
    return read_property(
        l, ACTIVATOR_KEY, "cannot read the toast activator of", link, [](const PROPVARIANT& v) {
            wchar_t buffer[64];
            if (v.vt == VT_CLSID && v.puuid != nullptr && StringFromGUID2(*v.puuid, buffer, 64) > 0)
                return std::wstring(buffer);
            return std::wstring();
        });
}

// Writes the id and the toast activator's class in one commit, and reads both back.
void set_identity(Link& l, const std::filesystem::path& link, const std::wstring& id) {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    const std::size_t bytes = (id.size() + 1) * sizeof(wchar_t);
    value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (value.pwszVal == nullptr) fail("no memory for the application id of", link, E_OUTOFMEMORY);
    std::wmemcpy(value.pwszVal, id.c_str(), id.size() + 1);
    HRESULT hr = l.store->SetValue(APP_ID_KEY, value);
    PropVariantClear(&value);
    if (FAILED(hr)) fail("cannot set the application id of", link, hr);
    PropVariantInit(&value);
    value.vt = VT_CLSID;
    value.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
    if (value.puuid == nullptr) fail("no memory for the toast activator of", link, E_OUTOFMEMORY);
    *value.puuid = TOAST_ACTIVATOR_CLSID;
    hr = l.store->SetValue(ACTIVATOR_KEY, value);
    PropVariantClear(&value);
    if (FAILED(hr)) fail("cannot set the toast activator of", link, hr);
    hr = l.store->Commit();
    if (FAILED(hr)) fail("cannot keep the application id of", link, hr);
    // A shell whose links take the values without keeping them (Wine's) gets no file that
    // pretends to carry them.
    if (read_app_id(l, link) != id || read_activator(l, link) != TOAST_ACTIVATOR_CLSID_TEXT)
        fail("the shell does not keep the application id of", link, E_NOTIMPL);
}

void save(Link& l, const std::filesystem::path& link) {
    const HRESULT hr = l.file->Save(link.c_str(), TRUE);
    if (FAILED(hr)) fail("cannot write", link, hr);
}

std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) result = path;
    CoTaskMemFree(path);
    return result;
}

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

} // namespace

std::wstring shortcut_app_id(const std::filesystem::path& link) {
    ComScope com;
    Link l = open_link(link, true, STGM_READ);
    return read_app_id(l, link);
}

std::wstring shortcut_toast_activator(const std::filesystem::path& link) {
    ComScope com;
    Link l = open_link(link, true, STGM_READ);
    return read_activator(l, link);
}

void write_shortcut_app_id(const std::filesystem::path& link, const std::wstring& id) {
    ComScope com;
    Link l = open_link(link, true, STGM_READWRITE);
    set_identity(l, link, id);
    save(l, link);
}

void create_shortcut_with_app_id(const std::filesystem::path& link, const std::filesystem::path& target,
                                 const std::wstring& id) {
    ComScope com;
    Link l = open_link(link, false, 0);
    HRESULT hr = l.shell->SetPath(target.c_str());
    if (FAILED(hr)) fail("cannot set the target of", link, hr);
    hr = l.shell->SetWorkingDirectory(target.parent_path().c_str());
    if (FAILED(hr)) fail("cannot set the working folder of", link, hr);
    set_identity(l, link, id);
    save(l, link);
}

StartMenuEntry ensure_app_id_entry(const std::vector<std::filesystem::path>& candidates,
                                   const std::filesystem::path& create_at,
                                   const std::filesystem::path& target, const std::wstring& id) {
    std::vector<std::filesystem::path> found;
    for (const auto& c : candidates)
        if (is_file(c)) found.push_back(c);
    if (found.empty()) {
        create_shortcut_with_app_id(create_at, target, id);
        return StartMenuEntry::Created;
    }
    for (const auto& link : found) {
        try {
            if (shortcut_app_id(link) == id && shortcut_toast_activator(link) == TOAST_ACTIVATOR_CLSID_TEXT)
                return StartMenuEntry::Kept;
        } catch (const Error&) {
            // An unreadable one may be another's; the next is tried.
        }
    }
    std::string why;
    for (const auto& link : found) {
        try {
            write_shortcut_app_id(link, id);
            return StartMenuEntry::IdWritten;
        } catch (const Error& e) {
            why = e.what(); // one of all users' shortcuts wants an administrator
        }
    }
    throw Error(ErrorCategory::System, why);
}

void adopt_app_id() {
    const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(APP_USER_MODEL_ID);
    if (FAILED(hr)) {
        log::Channel("platform").warning("The application id was refused (" + hresult_code(hr) + ")");
    }
}

void ensure_start_menu_app_id() {
    // The shortcut names the toast activator's class; its entry must name this program.
    ensure_toast_activator_server();
    // The installer's entry (the user's own Start menu, or all users'), directly in Programs or
    // in a folder of the program's name; a copied program makes its own in the user's.
    const auto user = known_folder(FOLDERID_Programs);
    const auto common = known_folder(FOLDERID_CommonPrograms);
    if (user.empty()) {
        log::Channel("platform").warning("No Start menu folder: toasts may not be shown");
        return;
    }
    std::vector<std::filesystem::path> candidates{user / L"Kanvio.lnk", user / L"Kanvio" / L"Kanvio.lnk"};
    if (!common.empty()) {
        candidates.push_back(common / L"Kanvio.lnk");
        candidates.push_back(common / L"Kanvio" / L"Kanvio.lnk");
    }
    try {
        const auto done =
            ensure_app_id_entry(candidates, user / L"Kanvio.lnk", program_path(), APP_USER_MODEL_ID);
        if (done == StartMenuEntry::Created)
            log::Channel("platform").info("Made the Start menu entry Kanvio.lnk that toasts need");
        else if (done == StartMenuEntry::IdWritten)
            log::Channel("platform").info("Gave the Start menu entry the application id that toasts need");
    } catch (const std::exception& e) {
        log::Channel("platform")
            .warning(std::string("The Start menu entry has no application id: ") + e.what());
    }
}

bool forget_entries_of_copied_program(const std::filesystem::path& program,
                                      const std::filesystem::path& entry) {
    // The installer names its folder in the user's uninstall entry.
    wchar_t folder[2 * MAX_PATH];
    DWORD bytes = sizeof folder;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kanvio",
                     L"InstallLocation", RRF_RT_REG_SZ, nullptr, folder, &bytes) == ERROR_SUCCESS &&
        _wcsicmp(std::filesystem::path(folder).lexically_normal().wstring().c_str(),
                 program.parent_path().lexically_normal().wstring().c_str()) == 0)
        return false;
    std::error_code ec;
    std::filesystem::remove(entry, ec);
    if (ec) log::Channel("platform").warning("Cannot remove " + utf8_text(entry) + ": " + ec.message());
    remove_toast_activator_server();
    return true;
}

void forget_entries_of_copied_program() {
    const auto user = known_folder(FOLDERID_Programs);
    if (user.empty()) return;
    forget_entries_of_copied_program(program_path(), user / L"Kanvio.lnk");
}

} // namespace kanvio::platform
