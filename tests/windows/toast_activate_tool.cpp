// A click on a toast kept in the notification centre, as Windows makes it, for
// scripts/build-windows: `toast-activate.exe ARGUMENTS` calls the toast activator's class in
// the process that serves it (or in the one Windows starts for it through its entry) with
// ARGUMENTS as the toast's, and exits 0 once the call reached it.
#include <objbase.h>

#include <cstdio>

#include "platform/toast_activator_win.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: toast-activate ARGUMENTS\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    kanvio::platform::INotificationActivationCallback* callback = nullptr;
    HRESULT hr = CoCreateInstance(kanvio::platform::TOAST_ACTIVATOR_CLSID, nullptr, CLSCTX_LOCAL_SERVER,
                                  kanvio::platform::IID_INotificationActivationCallback,
                                  reinterpret_cast<void**>(&callback));
    if (SUCCEEDED(hr)) {
        // No input fields, but never a null array: the interface's declaration does not allow one.
        const kanvio::platform::NOTIFICATION_USER_INPUT_DATA none{L"", L""};
        hr = callback->Activate(L"Kanvio", argv[1], &none, 0);
        callback->Release();
    }
    CoUninitialize();
    if (FAILED(hr)) std::fprintf(stderr, "toast-activate: 0x%08lX\n", static_cast<unsigned long>(hr));
    return SUCCEEDED(hr) ? 0 : 1;
}
