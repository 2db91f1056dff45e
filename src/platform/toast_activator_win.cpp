// The toast activator's class object and its per-user registration. Windows calls Activate
// with whatever the toast carried; the program checks it (toast_activation.hpp) before
// anything is opened, since any program of the session can call the class as well.
#include "platform/toast_activator_win.hpp"

#include <windows.h>

#include "core/base/error.hpp"
#include "core/base/log.hpp"
#include "core/base/path_text.hpp"
#include "platform/autostart.hpp"
#include "platform/com_scope_win.hpp"
#include "platform/wide_text_win.hpp"

namespace kanvio::platform {

namespace {

const std::wstring CLASS_KEY = std::wstring(L"Software\\Classes\\CLSID\\") + TOAST_ACTIVATOR_CLSID_TEXT;
const std::wstring SERVER_KEY = CLASS_KEY + L"\\LocalServer32";

class Activator final : public ComObject<INotificationActivationCallback> {
public:
    explicit Activator(OnActivation on) : _on(std::move(on)) {}

    HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR invoked_args, const NOTIFICATION_USER_INPUT_DATA*,
                                       ULONG) override {
        if (invoked_args == nullptr || !_on) return S_OK;
        try {
            _on(utf8_from_wide(invoked_args));
        } catch (...) {
            // Nothing of ours may unwind into COM.
        }
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_INotificationActivationCallback; }
    OnActivation _on;
};

class Factory final : public ComObject<IClassFactory> {
public:
    explicit Factory(OnActivation on) : _on(std::move(on)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* activator = new (std::nothrow) Activator(_on);
        if (activator == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = activator->QueryInterface(iid, out);
        activator->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    bool answers(REFIID iid) const override { return iid == IID_IClassFactory; }
    OnActivation _on;
};

// Sets the default value of HKCU\`key` to `text`.
LSTATUS write_default(const std::wstring& key, const std::wstring& text) {
    HKEY h = nullptr;
    LSTATUS s =
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr);
    if (s != ERROR_SUCCESS) return s;
    s = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return s;
}

} // namespace

ToastActivator::ToastActivator(OnActivation on_activation) {
    ComRef<IClassFactory> factory(new Factory(std::move(on_activation)));
    const HRESULT hr = CoRegisterClassObject(TOAST_ACTIVATOR_CLSID, factory.get(), CLSCTX_LOCAL_SERVER,
                                             REGCLS_MULTIPLEUSE, &_cookie);
    if (FAILED(hr)) {
        _cookie = 0;
        _why = "CoRegisterClassObject failed (" + hresult_code(hr) + ")";
    }
}

ToastActivator::~ToastActivator() {
    if (_cookie != 0) CoRevokeClassObject(_cookie);
}

void write_toast_activator_server(const std::wstring& command) {
    LSTATUS s = write_default(CLASS_KEY, L"Kanvio");
    if (s == ERROR_SUCCESS) s = write_default(SERVER_KEY, command);
    if (s != ERROR_SUCCESS)
        throw Error(ErrorCategory::System,
                    "cannot register the toast activator (error " + std::to_string(s) + ")");
}

std::wstring toast_activator_server() {
    wchar_t buffer[2 * MAX_PATH];
    DWORD bytes = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, SERVER_KEY.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer,
                     &bytes) != ERROR_SUCCESS)
        return {};
    return buffer;
}

void remove_toast_activator_server() {
    RegDeleteTreeW(HKEY_CURRENT_USER, CLASS_KEY.c_str());
}

void ensure_toast_activator_server() {
    const std::wstring command = L"\"" + program_path().wstring() + L"\"";
    if (toast_activator_server() == command) return;
    try {
        write_toast_activator_server(command);
        log::Channel("platform").info("Registered the toast activator for " + utf8_text(program_path()));
    } catch (const std::exception& e) {
        log::Channel("platform").warning(std::string(e.what()) + ": a toast clicked later opens nothing");
    }
}

} // namespace kanvio::platform
