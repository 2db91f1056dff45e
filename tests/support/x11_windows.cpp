/*
 * Lists a process's titled, visible windows and asks a window to close, over one display
 * connection kept for both. The listing starts at the root window, picks windows by their
 * _NET_WM_PID and reads the title of each match. Windows can vanish between these requests, so the
 * process-wide Xlib error handler set here lets such errors pass, and the reads then yield empty
 * or zero values.
 */
#include "support/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>

namespace kanvio::test {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;


std::string window_title(Display* d, Window w) {
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
    std::string title;
    if (net_name != None && utf8 != None) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 4096 bytes are read. A property of another type
        // gives n = 0, which leaves the title to XFetchName below.
        if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
                Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

void collect(Display* d, Window w, int pid, int depth, std::vector<XWindowInfo>& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window c = children[i];
        if (window_pid(d, c) == pid) {
            // Zeroed so that a window gone by now reads as unmapped and is dropped below.
            XWindowAttributes attrs{};
            XGetWindowAttributes(d, c, &attrs);
            XWindowInfo info{c, pid, window_title(d, c), attrs.map_state == IsViewable, attrs.width,
                             attrs.height};
            if (!info.title.empty() && info.viewable) out.push_back(info);
        }
        // Descends whatever the owner: a window manager's frame has another pid or none, and the
        // program's window sits inside it.
        if (depth > 0) collect(d, c, pid, depth - 1, out);
    }
    if (children != nullptr) XFree(children);
}

// Xlib ignores the value an error handler returns; returning at all is what keeps the process
// running.
int tolerate_vanished(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
    char text[128];
    XGetErrorText(e->display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
    return 0;
}

// One connection for the test's life: opening one per poll floods the X server, which then
// turns new clients (the program under test) away.
Display* display() {
    static DisplayPtr d(XOpenDisplay(nullptr));
    ignore_vanished_windows();
    return d.get();
}

} // namespace

void ignore_vanished_windows() { XSetErrorHandler(&tolerate_vanished); }

int window_pid(Display* d, Window w) {
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    int pid = 0;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data != nullptr) {
        // Xlib hands over format 32 data as an array of long, 8 bytes each on 64-bit Linux, hence
        // the read through unsigned long.
        if (n == 1 && format == 32) pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

std::vector<XWindowInfo> visible_windows_of(int pid) {
    std::vector<XWindowInfo> out;
    Display* d = display();
    if (d == nullptr) return out;
    collect(d, DefaultRootWindow(d), pid, 1, out);
    return out;
}

bool request_close(unsigned long window) {
    Display* d = display();
    if (d == nullptr) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the event goes to the client that created the window. The result true says
    // only that the request went out; the window may still be open.
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
    return true;
}

} // namespace kanvio::test
