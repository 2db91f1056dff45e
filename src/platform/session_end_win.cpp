// The session's end on Windows. Logoff and shutdown send WM_QUERYENDSESSION and then
// WM_ENDSESSION to every top-level window; after WM_ENDSESSION the process may be ended at
// any moment, so what is being typed is saved at once. A console's Ctrl+C or close comes on a
// thread of the system's: the handler posts a message, and the hidden window saves and quits
// on the UI thread. Windows ends the process as soon as the handler returns from the close,
// so for that one the handler waits (bounded) until the memo is saved.
#include <windows.h>

#include <atomic>
#include <optional>

#include "core/base/log.hpp"
#include "platform/hidden_window_win.hpp"
#include "platform/session_end.hpp"
#include "platform/session_end_win.hpp"

namespace kanvio::platform {

namespace {

constexpr const wchar_t* CLASS_NAME = L"KanvioSessionEnd";
constexpr UINT QUIT_MESSAGE = WM_APP + 1;
std::atomic<HWND> g_window{nullptr};
// Set on the UI thread once what was being typed is saved, for the console's close.
std::atomic<HANDLE> g_saved{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    return handle_console_event(event) ? TRUE : FALSE;
}

} // namespace

bool handle_console_event(unsigned long event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        const HWND window = g_window.load();
        if (window == nullptr) return false;
        const HANDLE saved = g_saved.load();
        if (saved != nullptr) ::ResetEvent(saved);
        ::PostMessageW(window, QUIT_MESSAGE, 0, 0);
        // The process ends when this returns (and Windows ends it anyway after about 5 s).
        if (event == CTRL_CLOSE_EVENT && saved != nullptr)
            ::WaitForSingleObject(saved, CONSOLE_CLOSE_WAIT_MS);
        return true;
    }
    default:
        return false;
    }
}

namespace {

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
        _saved = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_saved = _saved;
        g_window = _window.handle();
        ::SetConsoleCtrlHandler(&on_console_event, TRUE);
    }
    ~WindowSessionEnd() override {
        if (_window.handle() == nullptr) return;
        ::SetConsoleCtrlHandler(&on_console_event, FALSE);
        g_window = nullptr;
        g_saved = nullptr;
        // A handler still waiting gets its answer before the event goes.
        if (_saved != nullptr) {
            ::SetEvent(_saved);
            ::CloseHandle(_saved);
        }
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
            if (_handlers.save) _handlers.save();
            if (_saved != nullptr) ::SetEvent(_saved);
            if (_handlers.quit) _handlers.quit();
            return 0;
        default:
            return std::nullopt;
        }
    }

    SessionEndHandlers _handlers;
    HANDLE _saved = nullptr;
    // Destroyed first, after the console's handler has let go of it.
    HiddenWindow _window;
};

} // namespace

std::unique_ptr<SessionEndWatch> watch_session_end(SessionEndHandlers handlers) {
    return std::make_unique<WindowSessionEnd>(std::move(handlers));
}

} // namespace kanvio::platform
