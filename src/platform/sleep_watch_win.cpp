// Waking from sleep: Windows broadcasts WM_POWERBROADCAST to every top-level window (a
// message-only window gets no broadcasts), so the watch owns a hidden one. Its messages come
// through the UI thread's event loop, which dispatches every window's messages.
#include <windows.h>

#include <string>

#include "core/base/log.hpp"
#include "platform/sleep_watch.hpp"

namespace kanvio::platform {

namespace {

constexpr const wchar_t* CLASS_NAME = L"KanvioSleepWatch";

class WindowSleepWatch : public SleepWatch {
public:
    explicit WindowSleepWatch(std::function<void()> woke) : _woke(std::move(woke)) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &WindowSleepWatch::window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = CLASS_NAME;
        ::RegisterClassW(&wc); // fails harmlessly when a watch registered it before
        _window = ::CreateWindowExW(0, CLASS_NAME, L"Kanvio", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    instance, this);
        if (_window == nullptr)
            log::Channel("platform")
                .warning("No window for power broadcasts: waking from sleep starts no pass");
    }
    ~WindowSleepWatch() override {
        if (_window != nullptr) ::DestroyWindow(_window);
    }
    WindowSleepWatch(const WindowSleepWatch&) = delete;
    WindowSleepWatch& operator=(const WindowSleepWatch&) = delete;

    void* native_window() const override { return _window; }

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == WM_POWERBROADCAST) {
            auto* self = reinterpret_cast<WindowSleepWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            // Resume-automatic comes on every wake, with or without a user at the machine.
            if (self != nullptr && wparam == PBT_APMRESUMEAUTOMATIC && self->_woke) self->_woke();
            return TRUE;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    std::function<void()> _woke;
    HWND _window = nullptr;
};

} // namespace

std::unique_ptr<SleepWatch> make_sleep_watch(std::function<void()> woke) {
    return std::make_unique<WindowSleepWatch>(std::move(woke));
}

} // namespace kanvio::platform
