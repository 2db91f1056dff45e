// One Kanvio per signed-in user: the lock is a mutex in the session's own namespace
// ("Local\"), so that users of one machine (Remote Desktop, fast user switching) each run
// their own, and a port shared by every session cannot send a second start to another
// user's window. The door a second start knocks at is a loopback socket on a port of the
// system's choice, published in a mapping of the same namespace. Both go with the process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>

#include "platform/instance_lock.hpp"

namespace kanvio::platform {

namespace {

HANDLE _mutex = nullptr;       // never closed: Windows frees it when the process ends
HANDLE _door_name = nullptr;   // the door's port, for the session's second starts
SOCKET _door = INVALID_SOCKET; // never closed, like the mutex

// The lock's objects by name, in the session's namespace. KANVIO_SESSION gives a process a
// namespace of its own within the session: the tests play two sessions on one desktop with it
// (Wine has only one).
std::wstring object_name(const wchar_t* what, int port) {
    std::wstring name = L"Local\\Kanvio-" + std::wstring(what) + L"-" + std::to_wstring(port);
    if (const wchar_t* session = _wgetenv(L"KANVIO_SESSION"); session != nullptr && *session != L'\0')
        name += L"-" + std::wstring(session);
    return name;
}

// A listening loopback socket on a port of the system's choice; INVALID_SOCKET on failure.
SOCKET open_door(int& port) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return INVALID_SOCKET;
    // Not inheritable: a program started from here (the browser) must not keep the door.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return INVALID_SOCKET;
        if (!::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
            ::closesocket(s);
            return INVALID_SOCKET;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof addr;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 1) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(addr.sin_port);
    return s;
}

// Publishes the door's port under the session's name for it.
HANDLE publish_door(int lock_port, int door_port) {
    const HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(LONG), object_name(L"door", lock_port).c_str());
    if (mapping == nullptr) return nullptr;
    auto* view = static_cast<LONG*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (view == nullptr) {
        ::CloseHandle(mapping);
        return nullptr;
    }
    ::InterlockedExchange(view, door_port);
    ::UnmapViewOfFile(view);
    return mapping;
}

} // namespace

bool try_acquire_instance_lock(int port) {
    // Not inheritable (no security attributes): the browser started from here must not keep it.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, object_name(L"instance", port).c_str());
    if (mutex == nullptr) return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    _mutex = mutex;
    // Without a door the program still runs; a second start then says it is running.
    int door_port = 0;
    _door = open_door(door_port);
    if (_door != INVALID_SOCKET) _door_name = publish_door(port, door_port);
    return true;
}

int instance_door_port(int port) {
    const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, object_name(L"door", port).c_str());
    if (mapping == nullptr) return -1;
    int door = -1;
    if (const auto* view =
            static_cast<const LONG*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(LONG)))) {
        if (*view > 0 && *view < 65536) door = static_cast<int>(*view);
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(mapping);
    return door;
}

std::intptr_t instance_lock_socket() {
    if (_door == INVALID_SOCKET) return -1;
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(_door, ::GetCurrentProcessId(), &info) != 0) return -1;
    const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return copy == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(copy);
}

void reset_on_close(std::intptr_t socket) {
    const linger at_once{1, 0};
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&at_once),
                 sizeof at_once);
}

void allow_to_take_focus(std::int64_t pid) {
    if (pid > 0) ::AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

} // namespace kanvio::platform
