#pragma once
// The socket calls of the instance door (platform/qt/instance_door.cpp) that differ between
// POSIX and Winsock, so that both of the door's sides are written once. Every socket here is
// non-blocking; a socket is a file descriptor or a SOCKET, NO_SOCKET for none.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kanvio::platform::door_socket {

inline constexpr std::intptr_t NO_SOCKET = -1;
// What a read or write returns when it moved no byte.
inline constexpr std::ptrdiff_t WOULD_BLOCK = -1;
inline constexpr std::ptrdiff_t FAILED = -2;

// Makes `socket` non-blocking; false with the system's reason in `error`.
bool make_non_blocking(std::intptr_t socket, std::string& error);

// A waiting connection of `listening`, non-blocking and kept from programs started from here;
// NO_SOCKET when none waits.
std::intptr_t accept_one(std::intptr_t listening);

// Bytes read (0: the other side hung up), WOULD_BLOCK or FAILED.
std::ptrdiff_t read_some(std::intptr_t socket, char* into, std::size_t size);

// Bytes written, WOULD_BLOCK or FAILED (never a signal for a connection the other side closed).
std::ptrdiff_t write_some(std::intptr_t socket, const char* from, std::size_t size);

void close_socket(std::intptr_t socket);

// Starts a connection to 127.0.0.1:`port`; NO_SOCKET when it cannot be. `pending` says
// whether it is still being made: it is once the socket can be written and connected().
std::intptr_t start_connect(int port, bool& pending);

// True when no error is pending on `socket`: the connection being made was made.
bool connected(std::intptr_t socket);

// Waits at most `wait` until `socket` can be read (or, with `to_write`, written), or has
// failed; false at the deadline.
bool wait_ready(std::intptr_t socket, bool to_write, std::chrono::milliseconds wait);

} // namespace kanvio::platform::door_socket
