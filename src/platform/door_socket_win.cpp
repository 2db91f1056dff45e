#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <string>

#include "platform/door_socket.hpp"

namespace kanvio::platform::door_socket {

namespace {

SOCKET native(std::intptr_t socket) {
    return static_cast<SOCKET>(socket);
}

int length(std::size_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

std::ptrdiff_t moved(int n) {
    if (n != SOCKET_ERROR) return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? WOULD_BLOCK : FAILED;
}

bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

} // namespace

bool make_non_blocking(std::intptr_t socket, std::string& error) {
    if (set_non_blocking(native(socket))) return true;
    error = "Winsock error " + std::to_string(::WSAGetLastError());
    return false;
}

std::intptr_t accept_one(std::intptr_t listening) {
    const SOCKET s = ::accept(native(listening), nullptr, nullptr);
    if (s == INVALID_SOCKET) return NO_SOCKET;
    // An accepted socket takes the listening one's inheritance; said again, to be sure.
    if (!::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) ||
        !set_non_blocking(s)) {
        ::closesocket(s);
        return NO_SOCKET;
    }
    return static_cast<std::intptr_t>(s);
}

std::ptrdiff_t read_some(std::intptr_t socket, char* into, std::size_t size) {
    return moved(::recv(native(socket), into, length(size), 0));
}

std::ptrdiff_t write_some(std::intptr_t socket, const char* from, std::size_t size) {
    return moved(::send(native(socket), from, length(size), 0));
}

void close_socket(std::intptr_t socket) {
    ::closesocket(native(socket));
}

std::intptr_t start_connect(int port, bool& pending) {
    // The second start took no lock, so nothing has started Winsock in it yet.
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return NO_SOCKET;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return NO_SOCKET;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (set_non_blocking(s)) {
        const bool made = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (made || ::WSAGetLastError() == WSAEWOULDBLOCK) {
            pending = !made;
            return static_cast<std::intptr_t>(s);
        }
    }
    ::closesocket(s);
    return NO_SOCKET;
}

bool connected(std::intptr_t socket) {
    int error = 0;
    int length = sizeof error;
    return ::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
               0 &&
           error == 0;
}

// select, not WSAPoll: WSAPoll does not report a refused connection on Windows 10 before 2004,
// select does (in the exception set).
bool wait_ready(std::intptr_t socket, bool to_write, std::chrono::milliseconds wait) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(native(socket), &ready);
    FD_SET(native(socket), &failed);
    const long ms = wait.count() < 0 ? 0 : static_cast<long>(wait.count());
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, to_write ? nullptr : &ready, to_write ? &ready : nullptr, &failed, &limit) > 0;
}

} // namespace kanvio::platform::door_socket
