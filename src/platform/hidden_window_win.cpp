#include "platform/hidden_window_win.hpp"

#include <utility>

namespace kanvio::platform {

HiddenWindow::HiddenWindow(const wchar_t* class_name, Reach reach, Handler handler)
    : _handler(std::move(handler)) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &HiddenWindow::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = class_name;
    ::RegisterClassW(&wc); // fails harmlessly when an earlier window registered it
    // Other programs may list a top-level window: it carries the program's name.
    const bool top_level = reach == Reach::broadcasts;
    _window = ::CreateWindowExW(0, class_name, top_level ? L"Kanvio" : L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                top_level ? nullptr : HWND_MESSAGE, nullptr, instance, this);
}

HiddenWindow::~HiddenWindow() {
    if (_window == nullptr) return;
    // The window's last messages (WM_DESTROY and after) get the default handling: its
    // owner is on its way out.
    ::SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
    ::DestroyWindow(_window);
}

LRESULT CALLBACK HiddenWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (const auto* self =
                   reinterpret_cast<const HiddenWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
               self != nullptr && self->_handler) {
        if (const auto answer = self->_handler(message, wparam, lparam)) return *answer;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace kanvio::platform
