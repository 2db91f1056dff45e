#pragma once
// Finding and closing another process's top-level windows on the test's X server, the way
// a window manager's close button would (WM_DELETE_WINDOW).
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace kanvio::test {

struct XWindowInfo {
    unsigned long id = 0;
    int pid = 0;
    std::string title;
    bool viewable = false;
    int width = 0;
    int height = 0;
};

// Top-level windows (children of the root and their children, one level deep) that belong
// to `pid`, have a title and are mapped.
std::vector<XWindowInfo> visible_windows_of(int pid);

// The _NET_WM_PID of a window, 0 when it has none. `d` and `w` are an X Display* and Window.
int window_pid(::_XDisplay* d, unsigned long w);
// Sends WM_DELETE_WINDOW; false when the display cannot be opened.
bool request_close(unsigned long window);

// Other clients' windows may go between listing and asking about them; Xlib's default
// handler would end the test for that. Installed by the helpers here before they ask.
void ignore_vanished_windows();

} // namespace kanvio::test
