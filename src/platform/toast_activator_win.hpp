#pragma once
// The toast activator: a COM class of the program's own that Windows calls when the user
// clicks one of its toasts, on screen or later in the notification centre. Windows finds it
// through the Start menu shortcut (System.AppUserModel.ToastActivatorCLSID) and the class's
// LocalServer32 entry under HKCU: while the program runs it calls the class object that the
// program registered; otherwise it starts the program with "-Embedding" and waits for it.
// Windows only.
#include <objbase.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kanvio::platform {

// The class's fixed id; the installer writes the same on the shortcut and in the registry.
inline constexpr GUID TOAST_ACTIVATOR_CLSID{
    0xddb9502c, 0xe3af, 0x430c, {0xa9, 0x64, 0xdd, 0x1e, 0x47, 0xa4, 0xc0, 0xf7}};
inline constexpr wchar_t TOAST_ACTIVATOR_CLSID_TEXT[] = L"{DDB9502C-E3AF-430C-A964-DD1E47A4C0F7}";

// The system's notification callback, which MinGW's headers lack: its one method hands over
// the clicked toast's launch (or action) arguments.
struct NOTIFICATION_USER_INPUT_DATA {
    LPCWSTR Key;
    LPCWSTR Value;
};
// {53E31837-6600-4A81-9395-75CFFE746F94}
inline constexpr IID IID_INotificationActivationCallback{
    0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // a COM interface: released, never deleted
struct INotificationActivationCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR app_user_model_id, LPCWSTR invoked_args,
                                               const NOTIFICATION_USER_INPUT_DATA* data, ULONG count) = 0;
};
#pragma GCC diagnostic pop

// What the activator hands on: the toast's arguments as they came (unchecked), on the
// thread COM calls in (the registering thread, for a single-threaded apartment).
using OnActivation = std::function<void(const std::string& arguments)>;

// The class object, registered for other processes while it lives. Make it on a thread
// whose apartment pumps messages (the UI thread).
class ToastActivator {
public:
    explicit ToastActivator(OnActivation on_activation);
    ~ToastActivator();
    ToastActivator(const ToastActivator&) = delete;
    ToastActivator& operator=(const ToastActivator&) = delete;

    // False when COM refused the registration; why() says why.
    bool registered() const { return _cookie != 0; }
    const std::string& why() const { return _why; }

private:
    DWORD _cookie = 0;
    std::string _why;
};

// The class's LocalServer32 command under HKCU\Software\Classes\CLSID\{...}: `command` as
// written ("\"C:\\...\\kanvio.exe\""; Windows adds " -Embedding"). Throws kanvio::Error
// (category System) when it cannot be written.
void write_toast_activator_server(const std::wstring& command);
// The command written there; empty when there is none.
std::wstring toast_activator_server();
// Removes the class's keys under HKCU (what the uninstaller does). Never throws.
void remove_toast_activator_server();

// At start: the class's entry names the running program (an installer's, a moved or a copied
// program's). Never throws; a failure is logged.
void ensure_toast_activator_server();

} // namespace kanvio::platform
