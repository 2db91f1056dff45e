#pragma once
// News of the machine waking from sleep, so a pass can run at once instead of up to a whole
// interval later. Linux: logind's PrepareForSleep(false) on the system bus. Windows:
// WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC, to a hidden window of its own.
#include <functional>
#include <memory>

namespace kanvio::platform {

class SleepWatch {
public:
    virtual ~SleepWatch() = default;
    // Windows: the window that receives the power broadcasts (for tests); null elsewhere.
    virtual void* native_window() const { return nullptr; }
};

// Calls `woke` on the calling (UI) thread each time the machine wakes. Nothing when the
// system gives no such news (no system bus, no logind): a line in the log says so, once.
// Make it on the UI thread, after the application object exists (Linux).
std::unique_ptr<SleepWatch> make_sleep_watch(std::function<void()> woke);

} // namespace kanvio::platform
