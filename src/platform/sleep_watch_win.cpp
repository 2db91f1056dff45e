// Waking from sleep: Windows broadcasts WM_POWERBROADCAST to every top-level window (a
// message-only window gets no broadcasts), so the watch owns a hidden one. Its messages come
// through the UI thread's event loop, which dispatches every window's messages.
#include <windows.h>

#include <optional>
#include <string>

#include "core/base/log.hpp"
#include "platform/hidden_window_win.hpp"
#include "platform/sleep_watch.hpp"

namespace kanvio::platform {

namespace {

constexpr const wchar_t* CLASS_NAME = L"KanvioSleepWatch";

class WindowSleepWatch : public SleepWatch {
public:
    explicit WindowSleepWatch(std::function<void()> woke)
        : _woke(std::move(woke)),
          _window(CLASS_NAME, HiddenWindow::Reach::broadcasts,
                  [this](UINT message, WPARAM wparam, LPARAM) { return on_message(message, wparam); }) {
        if (_window.handle() == nullptr)
            log::Channel("platform")
                .warning("No window for power broadcasts: waking from sleep starts no pass");
    }
    WindowSleepWatch(const WindowSleepWatch&) = delete;
    WindowSleepWatch& operator=(const WindowSleepWatch&) = delete;

    void* native_window() const override { return _window.handle(); }

private:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam) {
        if (message != WM_POWERBROADCAST) return std::nullopt;
        // Resume-automatic comes on every wake, with or without a user at the machine.
        if (wparam == PBT_APMRESUMEAUTOMATIC && _woke) _woke();
        return TRUE;
    }

    std::function<void()> _woke;
    HiddenWindow _window;
};

} // namespace

std::unique_ptr<SleepWatch> make_sleep_watch(std::function<void()> woke) {
    return std::make_unique<WindowSleepWatch>(std::move(woke));
}

} // namespace kanvio::platform
