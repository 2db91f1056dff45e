#pragma once
// The single-instance lock: a listening TCP socket on 127.0.0.1:19876 held for the life of
// the process and released by the OS however the process ends.
namespace kanvio::platform {

inline constexpr int LOCK_PORT = 19876;

// True when the lock was taken (the socket is then kept open until the process ends);
// false when any socket operation failed, e.g. another instance holds the port.
bool try_acquire_instance_lock(int port = LOCK_PORT);

} // namespace kanvio::platform
