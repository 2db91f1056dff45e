// The session's end on Windows. Logoff and shutdown send WM_QUERYENDSESSION and then
// WM_ENDSESSION to every top-level window; after WM_ENDSESSION the process may be ended at
// any moment, so what is being typed is saved at once. A console's Ctrl+C or close comes on a
// thread of the system's: the handler only posts a message, and the hidden window quits on
// the UI thread.
#include <windows.h>

#include <atomic>

#include "core/base/log.hpp"
#include "platform/session_end.hpp"

namespace kanvio::platform {

namespace {

constexpr const wchar_t* CLASS_NAME = L"KanvioSessionEnd";
constexpr UINT QUIT_MESSAGE = WM_APP + 1;
std::atomic<HWND> g_window{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (const HWND window = g_window.load()) {
            ::PostMessageW(window, QUIT_MESSAGE, 0, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

class WindowSessionEnd : public SessionEndWatch {
public:
    explicit WindowSessionEnd(SessionEndHandlers handlers) : _handlers(std::move(handlers)) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &WindowSessionEnd::window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = CLASS_NAME;
        ::RegisterClassW(&wc); // fails harmlessly when registered before
        _window = ::CreateWindowExW(0, CLASS_NAME, L"Kanvio", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    instance, this);
        if (_window == nullptr) {
            log::Channel("app").warning(
                "No window for the session's end: a logoff may lose a memo being typed");
            return;
        }
        g_window = _window;
        ::SetConsoleCtrlHandler(&on_console_event, TRUE);
    }
    ~WindowSessionEnd() override {
        if (_window == nullptr) return;
        ::SetConsoleCtrlHandler(&on_console_event, FALSE);
        g_window = nullptr;
        ::DestroyWindow(_window);
    }
    WindowSessionEnd(const WindowSessionEnd&) = delete;
    WindowSessionEnd& operator=(const WindowSessionEnd&) = delete;

    void* native_window() const override { return _window; }

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return ::DefWindowProcW(window, message, wparam, lparam);
        }
        auto* self = reinterpret_cast<WindowSessionEnd*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
        case WM_QUERYENDSESSION:
            if (self->_handlers.save) self->_handlers.save();
            return TRUE; // the session may end
        case WM_ENDSESSION:
            if (wparam != FALSE && self->_handlers.save) self->_handlers.save();
            return 0;
        case QUIT_MESSAGE:
            if (self->_handlers.quit) self->_handlers.quit();
            return 0;
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
        }
    }

    SessionEndHandlers _handlers;
    HWND _window = nullptr;
};

} // namespace

std::unique_ptr<SessionEndWatch> watch_session_end(SessionEndHandlers handlers) {
    return std::make_unique<WindowSessionEnd>(std::move(handlers));
}

} // namespace kanvio::platform
