#pragma once
// The end of the session reaching the program from outside its windows: logout, shutdown,
// `kill`, a closed terminal. Such an end goes the way of the tray's "終了" (what is being
// typed saved, every thread joined, status 0) instead of cutting the program off.
// Linux: SIGTERM, SIGINT and SIGHUP, written to a pipe by the handler and read in the event
// loop (the desktop's own session end reaches Qt as commitDataRequest); one that was ignored
// when the watch was made (SIGHUP under nohup) stays ignored. Windows: the console's
// close and Ctrl+C, and WM_QUERYENDSESSION / WM_ENDSESSION to a hidden window.
#include <functional>
#include <memory>

namespace kanvio::platform {

struct SessionEndHandlers {
    // End the program as the tray's "終了" does. On the UI thread.
    std::function<void()> quit;
    // Keep what the user is typing: the session may end before the event loop runs again.
    // On the UI thread.
    std::function<void()> save;
};

class SessionEndWatch {
public:
    virtual ~SessionEndWatch() = default;
    // Windows: the window that receives the session's messages (for tests); null elsewhere.
    virtual void* native_window() const { return nullptr; }
};

// Make it on the UI thread once, after the application object exists; while it lives, the
// signals above no longer end the process by themselves. Its end gives each signal back
// what it did before.
std::unique_ptr<SessionEndWatch> watch_session_end(SessionEndHandlers handlers);

} // namespace kanvio::platform
