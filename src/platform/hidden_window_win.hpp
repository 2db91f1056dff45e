#pragma once
// A hidden window of the program's own, for the Win32 messages a service needs on the UI
// thread: what it is sent or posted comes through that thread's event loop, which
// dispatches every window's messages. Windows only.
#include <windows.h>

#include <functional>
#include <optional>

namespace kanvio::platform {

class HiddenWindow {
public:
    enum class Reach {
        // A top-level window: it also gets what Windows broadcasts (power, the session's end).
        broadcasts,
        // A message-only window: only what is posted or sent to it.
        posted_only,
    };
    // The answer to a message, or nothing for the default handling.
    using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

    // Registers `class_name` on its first use and makes the window on the calling thread;
    // handle() is null when that failed (GetLastError says why). The handler is called on
    // this thread, from the first message after the window's creation to its destruction.
    HiddenWindow(const wchar_t* class_name, Reach reach, Handler handler);
    ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    HWND handle() const { return _window; }

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    Handler _handler;
    HWND _window = nullptr;
};

} // namespace kanvio::platform
