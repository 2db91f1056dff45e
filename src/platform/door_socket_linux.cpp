#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/door_socket.hpp"

namespace kanvio::platform::door_socket {

namespace {

std::ptrdiff_t moved(ssize_t n) {
    if (n >= 0) return n;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? WOULD_BLOCK : FAILED;
}

} // namespace

bool make_non_blocking(std::intptr_t socket, std::string& error) {
    const int fd = static_cast<int>(socket);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) return true;
    error = std::strerror(errno);
    return false;
}

std::intptr_t accept_one(std::intptr_t listening) {
    const int fd = ::accept4(static_cast<int>(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd < 0 ? NO_SOCKET : fd;
}

std::ptrdiff_t read_some(std::intptr_t socket, char* into, std::size_t size) {
    return moved(::recv(static_cast<int>(socket), into, size, 0));
}

std::ptrdiff_t write_some(std::intptr_t socket, const char* from, std::size_t size) {
    return moved(::send(static_cast<int>(socket), from, size, MSG_NOSIGNAL));
}

void close_socket(std::intptr_t socket) {
    ::close(static_cast<int>(socket));
}

std::intptr_t start_connect(int port, bool& pending) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return NO_SOCKET;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (made || errno == EINPROGRESS) {
        pending = !made;
        return fd;
    }
    ::close(fd);
    return NO_SOCKET;
}

bool connected(std::intptr_t socket) {
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool wait_ready(std::intptr_t socket, bool to_write, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pollfd p{static_cast<int>(socket), static_cast<short>(to_write ? POLLOUT : POLLIN), 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

} // namespace kanvio::platform::door_socket
