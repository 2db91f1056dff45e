/*
 * Finds a process's tray icon and pop-up by walking the X window tree, and plays mouse and key
 * input through XTEST. The lookups return window ids that the click functions take, with 0 for
 * nothing found. The public functions share one display connection and give up when it cannot be
 * opened. Process ids come from window_pid, and the error handler installed with the connection
 * covers windows that go during a walk.
 */
#include "support/x11_tray.hpp"

#include "support/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <thread>

namespace kanvio::test {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Opened on the first call and kept until exit; a failed open stays null and is not retried.
Display* display() {
    static std::unique_ptr<Display, DisplayCloser> d(XOpenDisplay(nullptr));
    ignore_vanished_windows();
    return d.get();
}


std::vector<Window> children_of(Display* d, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return out;
    out.assign(children, children + count);
    if (children != nullptr) XFree(children);
    return out;
}

Window parent_of(Display* d, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parent;
}

// IsViewable means that the window and all its ancestors are mapped. `out` is also filled for an
// existing window that is not viewable.
bool viewable(Display* d, Window w, XWindowAttributes* out = nullptr) {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, w, &attrs) == 0) return false;
    if (out != nullptr) *out = attrs;
    return attrs.map_state == IsViewable;
}

// Below a top-level window of another process (the tray's), at any depth.
Window find_embedded(Display* d, Window w, int pid, bool inside_other) {
    for (const Window c : children_of(d, w)) {
        const int owner = window_pid(d, c);
        if (inside_other && owner == pid && viewable(d, c)) return c;
        // The flag holds for the whole subtree once a window of another known process is passed.
        // With a tray window of pid 50 and an icon of pid 70 inside it, the tray sets the flag and
        // the icon then matches. A frame without a pid (0) does not set it.
        const Window found = find_embedded(d, c, pid, inside_other || (owner != 0 && owner != pid));
        if (found != 0) return found;
    }
    return 0;
}

} // namespace

unsigned long tray_owner() {
    Display* d = display();
    if (d == nullptr) return 0;
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(d, selection);
}

unsigned long tray_icon_of(int pid) {
    Display* d = display();
    if (d == nullptr) return 0;
    return find_embedded(d, DefaultRootWindow(d), pid, false);
}

unsigned long popup_of(int pid) {
    Display* d = display();
    if (d == nullptr) return 0;
    for (const Window c : children_of(d, DefaultRootWindow(d))) {
        XWindowAttributes attrs{};
        // The window manager leaves override_redirect windows alone, so a menu stays a direct
        // child of the root and no deeper search is needed.
        if (window_pid(d, c) == pid && viewable(d, c, &attrs) && attrs.override_redirect) return c;
    }
    return 0;
}

bool click(unsigned long window, int button) {
    Display* d = display();
    if (d == nullptr) return false;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, window, &attrs) == 0) return false;
    return click_at(window, attrs.width / 2, attrs.height / 2, button);
}

bool click_at(unsigned long window, int x, int y, int button) {
    Display* d = display();
    if (d == nullptr) return false;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, window, &attrs) == 0) return false;
    int root_x = 0, root_y = 0;
    Window child = 0;
    // XTEST takes screen positions: for a window whose corner is at (100, 40), the point (5, 6)
    // becomes (105, 46). The click lands on whatever lies on top there.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
    XSync(d, False);
    return true;
}

bool press_keys(const std::vector<std::string>& keys) {
    Display* d = display();
    if (d == nullptr) return false;
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    for (std::string name : keys) {
        const bool shifted = name.starts_with("Shift+");
        if (shifted) name.erase(0, 6);
        // "Shift+Tab" arrives here as "Tab". A name without a key on the current keyboard map ends
        // the run with false, after the keys before it were already sent.
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
        if (code == 0 || (shifted && shift == 0)) return false;
        if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    return true;
}

unsigned long input_focus() {
    Display* d = display();
    if (d == nullptr) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

bool is_inside(unsigned long window, unsigned long ancestor) {
    Display* d = display();
    // PointerRoot (1): the focus follows the pointer, and no window holds it.
    if (d == nullptr || window == 0 || window == PointerRoot) return false;
    // Climbs from parent to parent and stops before the root, so the root as `ancestor` gives
    // false.
    for (Window w = window; w != 0 && w != DefaultRootWindow(d); w = parent_of(d, w))
        if (w == ancestor) return true;
    return false;
}

} // namespace kanvio::test
