#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/instance_lock.hpp"

namespace kanvio::platform {

namespace {
int _lock = -1; // never closed: the OS frees it when the process ends
}

bool try_acquire_instance_lock(int port) {
    // Close-on-exec: a program started from here (the browser) must not keep the port
    // after Kanvio ends.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Reuse explicitly off: a port still in TIME_WAIT or held by anyone else means "taken".
    const int off = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return false;
    }
    _lock = fd;
    return true;
}

int instance_door_port(int port) {
    return port;
}

std::intptr_t instance_lock_socket() {
    return _lock < 0 ? -1 : ::fcntl(_lock, F_DUPFD_CLOEXEC, 0);
}

void reset_on_close(std::intptr_t socket) {
    const linger at_once{1, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
}

void allow_to_take_focus(std::int64_t) {}

} // namespace kanvio::platform
