#pragma once
// The console's handler of the session-end watch, for tests. Windows only.

namespace kanvio::platform {

// How long the console's close waits for the memo to be saved: Windows itself ends the
// process about 5 s after the close.
inline constexpr unsigned long CONSOLE_CLOSE_WAIT_MS = 4500;

// What Windows calls on a thread of its own for Ctrl+C, Ctrl+Break and the console's close
// (CTRL_*_EVENT): false while no watch lives or for another event. For the close it returns
// once the UI thread has saved what was being typed, or after CONSOLE_CLOSE_WAIT_MS.
bool handle_console_event(unsigned long event);

} // namespace kanvio::platform
