#pragma once
// The notification area and real input on the test's X server: where a program's tray icon
// sits, clicks and key presses through XTEST (as a user's), and who has the keyboard focus.
#include <optional>
#include <string>
#include <vector>

namespace kanvio::test {

// The window that owns the notification area of screen 0 (a tray such as trayer), or 0.
unsigned long tray_owner();
// The icon window that process `pid` put into the notification area, or 0: a viewable
// window of that process below a top-level window of another.
unsigned long tray_icon_of(int pid);
// A viewable pop-up window (a menu) of `pid`, or 0.
unsigned long popup_of(int pid);
// Moves the pointer to the middle of `window` and clicks `button` (1 left, 3 right).
bool click(unsigned long window, int button);
// The same at the point (`x`, `y`) of `window`.
bool click_at(unsigned long window, int x, int y, int button);
// Presses and releases each key in turn, by keysym name ("Down", "Return"); "Shift+" in
// front holds Shift down for that key.
bool press_keys(const std::vector<std::string>& keys);
// The window that has the keyboard focus, or 0.
unsigned long input_focus();
// True when `window` is `ancestor` or lies inside it.
bool is_inside(unsigned long window, unsigned long ancestor);

} // namespace kanvio::test
