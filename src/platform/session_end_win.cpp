// The session's end on Windows. Logoff and shutdown send WM_QUERYENDSESSION and then
// WM_ENDSESSION to every top-level window; after WM_ENDSESSION the process may be ended at
// any moment, so what is being typed is saved at once. A console's Ctrl+C or close comes on a
// thread of the system's: the handler only posts a message, and the hidden window quits on
// the UI thread.
#include <windows.h>

#include <atomic>
#include <optional>

#include "core/base/log.hpp"
#include "platform/hidden_window_win.hpp"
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
    explicit WindowSessionEnd(SessionEndHandlers handlers)
        : _handlers(std::move(handlers)),
          _window(CLASS_NAME, HiddenWindow::Reach::broadcasts,
                  [this](UINT message, WPARAM wparam, LPARAM) { return on_message(message, wparam); }) {
        if (_window.handle() == nullptr) {
            log::Channel("app").warning(
                "No window for the session's end: a logoff may lose a memo being typed");
            return;
        }
        g_window = _window.handle();
        ::SetConsoleCtrlHandler(&on_console_event, TRUE);
    }
    ~WindowSessionEnd() override {
        if (_window.handle() == nullptr) return;
        ::SetConsoleCtrlHandler(&on_console_event, FALSE);
        g_window = nullptr;
    }
    WindowSessionEnd(const WindowSessionEnd&) = delete;
    WindowSessionEnd& operator=(const WindowSessionEnd&) = delete;

    void* native_window() const override { return _window.handle(); }

private:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam) {
        switch (message) {
        case WM_QUERYENDSESSION:
            if (_handlers.save) _handlers.save();
            return TRUE; // the session may end
        case WM_ENDSESSION:
            if (wparam != FALSE && _handlers.save) _handlers.save();
            return 0;
        case QUIT_MESSAGE:
            if (_handlers.quit) _handlers.quit();
            return 0;
        default:
            return std::nullopt;
        }
    }

    SessionEndHandlers _handlers;
    // Destroyed first, after the console's handler has let go of it.
    HiddenWindow _window;
};

} // namespace

std::unique_ptr<SessionEndWatch> watch_session_end(SessionEndHandlers handlers) {
    return std::make_unique<WindowSessionEnd>(std::move(handlers));
}

} // namespace kanvio::platform
