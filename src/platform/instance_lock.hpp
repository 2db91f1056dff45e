#pragma once
// The single-instance lock, held for the life of the process and released by the OS however
// the process ends. A second start finds the running program through the lock's door and
// asks it, over that connection, to show its window. Linux: a listening TCP socket on
// 127.0.0.1:19876 is both lock and door. Windows: one per signed-in user's session, a mutex
// in the session's namespace, the door a loopback socket on a port of the system's choice
// that the session's second start looks up (instance_door_port).
#include <cstdint>

namespace kanvio::platform {

inline constexpr int LOCK_PORT = 19876;

// True when the lock was taken (the socket is then kept open until the process ends);
// false when any socket operation failed, e.g. another instance holds the port.
bool try_acquire_instance_lock(int port = LOCK_PORT);

// The port of the door of the program holding lock `port` in this session; -1 when none is
// known (Linux: `port` itself).
int instance_door_port(int port = LOCK_PORT);

// A second handle of the door's listening socket (a file descriptor, or a SOCKET on Windows),
// owned by the caller; -1 without a lock or when none can be made. The running program
// answers the second start's request on it; closing it leaves the lock held until the
// process ends, so no new instance starts while this one is still joining its threads.
std::intptr_t instance_lock_socket();

// Makes the closing of connection `socket` (one accepted on the lock) a reset: a
// connection that the lock's holder closes first would otherwise linger on the lock's port
// for a minute (TIME_WAIT), and the next start after a crash could not take the port.
void reset_on_close(std::intptr_t socket);

// The second start lets process `pid` (the running program) bring its window to the front:
// Windows gives the focus only to the program the user started last, or to one it allows.
// Nothing elsewhere.
void allow_to_take_focus(std::int64_t pid);

} // namespace kanvio::platform
