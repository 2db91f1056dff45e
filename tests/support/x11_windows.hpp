#pragma once
// Finding and closing another process's top-level windows on the test's X server, the way
// a window manager's close button would (WM_DELETE_WINDOW).
#include <string>
#include <vector>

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
// Sends WM_DELETE_WINDOW; false when the display cannot be opened.
bool request_close(unsigned long window);

} // namespace kanvio::test
