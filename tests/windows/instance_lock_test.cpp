// The single-instance lock against the real system: one per session (a mutex in the
// session's namespace) and the door a second start of that session knocks at. A lock is
// never released by the process that took it, so each holder is a child process: this very
// test program, started in one of its helper roles. Two sessions are played on one desktop
// with KANVIO_SESSION, which gives a process a namespace of its own.
#include <gtest/gtest.h>

#include <winsock2.h> // before windows.h

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/door_socket.hpp"
#include "platform/instance_lock.hpp"

namespace {

std::wstring self_path() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

// Starts this program with `args`; handles are inherited as a program start from the
// tray (the browser) would inherit them.
PROCESS_INFORMATION start(const std::wstring& args) {
    std::wstring line = L"\"" + self_path() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return pi;
}

DWORD wait_for(const PROCESS_INFORMATION& pi, DWORD ms = 30000) {
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    return code;
}

void end(PROCESS_INFORMATION& pi) {
    if (pi.hProcess == nullptr) return;
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pi = {};
}

int free_port() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::closesocket(s);
    return ntohs(a.sin_port);
}

// Exit code of a fresh process that tries the lock: 0 taken, 1 refused.
DWORD try_lock_in_a_new_process(int port) {
    PROCESS_INFORMATION pi = start(L"--try-lock " + std::to_wstring(port));
    const DWORD code = wait_for(pi);
    end(pi);
    return code;
}

// Waits until the holder has taken (or failed to take) the lock and said so on its exit
// code channel: a holder signals by creating a named event.
bool wait_for_event(const std::wstring& name) {
    for (int i = 0; i < 300; ++i) {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
        if (e != nullptr) {
            CloseHandle(e);
            return true;
        }
        Sleep(50);
    }
    return false;
}

// Helper roles, run in child processes.
int helper(int argc, wchar_t** argv) {
    const std::wstring role = argv[1];
    const int port = argc > 2 ? _wtoi(argv[2]) : 0;
    if (role == L"--try-lock") return kanvio::platform::try_acquire_instance_lock(port) ? 0 : 1;
    if (role == L"--second-handle") {
        // 0: the second handle accepts a connection made to the lock, and once it is closed
        // the lock is still held (a fresh process is refused).
        if (!kanvio::platform::try_acquire_instance_lock(port)) return 1;
        const auto handle = static_cast<SOCKET>(kanvio::platform::instance_lock_socket());
        if (handle == INVALID_SOCKET) return 2;
        const int door = kanvio::platform::instance_door_port(port);
        if (door <= 0) return 6;
        const SOCKET caller = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<u_short>(door));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 3;
        const SOCKET accepted = ::accept(handle, nullptr, nullptr);
        if (accepted == INVALID_SOCKET) return 4;
        ::closesocket(accepted);
        ::closesocket(caller);
        ::closesocket(handle);
        PROCESS_INFORMATION pi = start(L"--try-lock " + std::to_wstring(port));
        const DWORD code = wait_for(pi);
        end(pi);
        return code == 1 ? 0 : 5;
    }
    if (role == L"--door-sockets") {
        // 0: the door's own socket calls carry a second start's knock on the lock's socket:
        // a connection made and accepted without blocking, the line and the answer, the
        // caller's hang-up, and a refused connection told apart from a made one.
        namespace ds = kanvio::platform::door_socket;
        if (!kanvio::platform::try_acquire_instance_lock(port)) return 1;
        const std::intptr_t door = kanvio::platform::instance_lock_socket();
        std::string error;
        if (door == ds::NO_SOCKET || !ds::make_non_blocking(door, error)) return 2;
        if (ds::accept_one(door) != ds::NO_SOCKET) return 3; // nobody knocked yet
        bool pending = false;
        const std::intptr_t caller = ds::start_connect(kanvio::platform::instance_door_port(port), pending);
        if (caller == ds::NO_SOCKET) return 4;
        if (pending && (!ds::wait_ready(caller, true, std::chrono::seconds(5)) || !ds::connected(caller)))
            return 5;
        if (!ds::wait_ready(door, false, std::chrono::seconds(5))) return 6;
        const std::intptr_t callee = ds::accept_one(door);
        if (callee == ds::NO_SOCKET) return 7;
        char buf[32] = {};
        if (ds::read_some(callee, buf, sizeof buf) != ds::WOULD_BLOCK) return 8; // nothing said yet
        if (ds::write_some(caller, "kanvio show\n", 12) != 12) return 9;
        if (!ds::wait_ready(callee, false, std::chrono::seconds(5)) ||
            ds::read_some(callee, buf, sizeof buf) != 12 || std::string(buf, 12) != "kanvio show\n")
            return 10;
        if (ds::write_some(callee, "kanvio 4\n", 9) != 9) return 11;
        if (!ds::wait_ready(caller, false, std::chrono::seconds(5)) ||
            ds::read_some(caller, buf, sizeof buf) != 9)
            return 12;
        ds::close_socket(caller);
        if (!ds::wait_ready(callee, false, std::chrono::seconds(5)) ||
            ds::read_some(callee, buf, sizeof buf) != 0)
            return 13; // the hang-up reads as the end
        ds::close_socket(callee);
        // A port nobody listens on: refused, not made.
        const std::intptr_t nobody = ds::start_connect(free_port(), pending);
        if (nobody != ds::NO_SOCKET && pending) {
            ds::wait_ready(nobody, true, std::chrono::seconds(5));
            if (ds::connected(nobody)) return 14;
        } else if (nobody != ds::NO_SOCKET) {
            return 14;
        }
        return 0;
    }
    if (role == L"--door-port") {
        const int door = kanvio::platform::instance_door_port(port);
        return door > 0 ? door : 0;
    }
    if (role == L"--sleep") {
        Sleep(60000);
        return 0;
    }
    if (role == L"--hold-lock" || role == L"--hold-lock-start-and-end") {
        if (!kanvio::platform::try_acquire_instance_lock(port)) return 1;
        if (role == L"--hold-lock-start-and-end") {
            // Start a long-lived program as the tray starts the browser, then end; the exit
            // code tells the test which process that is (process ids are multiples of 4).
            PROCESS_INFORMATION pi = start(L"--sleep");
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return static_cast<int>(pi.dwProcessId);
        }
        wchar_t session[64] = L"";
        GetEnvironmentVariableW(L"KANVIO_SESSION", session, 64);
        HANDLE ready = CreateEventW(nullptr, TRUE, TRUE,
                                    (L"kanvio-lock-held-" + std::to_wstring(port) + session).c_str());
        Sleep(60000);
        CloseHandle(ready);
        return 0;
    }
    return 2;
}

} // namespace

TEST(InstanceLock, ASecondStartIsRefusedWhileTheFirstRuns) {
    const int port = free_port();
    PROCESS_INFORMATION holder = start(L"--hold-lock " + std::to_wstring(port));
    ASSERT_TRUE(wait_for_event(L"kanvio-lock-held-" + std::to_wstring(port)));
    EXPECT_EQ(try_lock_in_a_new_process(port), 1u);
    EXPECT_EQ(try_lock_in_a_new_process(port), 1u);
    end(holder); // a killed holder frees the lock at once
    EXPECT_EQ(try_lock_in_a_new_process(port), 0u);
}

TEST(InstanceLock, AProgramStartedByTheHolderDoesNotKeepTheLock) {
    const int port = free_port();
    PROCESS_INFORMATION holder = start(L"--hold-lock-start-and-end " + std::to_wstring(port));
    const DWORD sleeper_id = wait_for(holder);
    end(holder);
    ASSERT_TRUE(sleeper_id != 0 && sleeper_id % 4 == 0) << "the holder failed: " << sleeper_id;
    HANDLE sleeper = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, sleeper_id);
    ASSERT_NE(sleeper, nullptr);
    // The holder has ended; its child still runs, with every inheritable handle it had.
    ASSERT_EQ(WaitForSingleObject(sleeper, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(try_lock_in_a_new_process(port), 0u);
    TerminateProcess(sleeper, 9);
    CloseHandle(sleeper);
}

// The running program answers a second start on a second handle of the lock's socket, which
// it closes before its threads are joined: the lock must stay held until the process ends.
TEST(InstanceLock, ASecondHandleAcceptsAndClosingItKeepsTheLock) {
    const int port = free_port();
    PROCESS_INFORMATION holder = start(L"--second-handle " + std::to_wstring(port));
    EXPECT_EQ(wait_for(holder), 0u);
    end(holder);
}

// The calls the running program's door and the second start are made of, on Winsock.
TEST(InstanceLock, TheDoorsSocketCallsCarryAKnock) {
    PROCESS_INFORMATION holder = start(L"--door-sockets " + std::to_wstring(free_port()));
    EXPECT_EQ(wait_for(holder), 0u) << "the step that failed, by its number in the helper";
    end(holder);
}

// The port 19876 that every session once shared no longer decides anything on Windows.
TEST(InstanceLock, AnotherProgramOnThePortDoesNotStopTheProgram) {
    const int port = free_port();
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    EXPECT_EQ(try_lock_in_a_new_process(port), 0u);
    ::closesocket(s);
}

// Two signed-in users each run their own; a second start finds its own session's program.
TEST(InstanceLock, EachSessionRunsItsOwnAndFindsItsOwnDoor) {
    const int port = free_port();
    const auto in_session = [](const wchar_t* session, auto&& what) {
        SetEnvironmentVariableW(L"KANVIO_SESSION", session);
        auto result = what();
        SetEnvironmentVariableW(L"KANVIO_SESSION", nullptr);
        return result;
    };
    const auto args = L"--hold-lock " + std::to_wstring(port);
    PROCESS_INFORMATION first = in_session(L"a", [&] { return start(args); });
    ASSERT_TRUE(wait_for_event(L"kanvio-lock-held-" + std::to_wstring(port) + L"a"));
    PROCESS_INFORMATION second = in_session(L"b", [&] { return start(args); });
    ASSERT_TRUE(wait_for_event(L"kanvio-lock-held-" + std::to_wstring(port) + L"b"))
        << "the second session's program did not start";
    // Within a session a second start is refused, and finds the door of that session's program.
    EXPECT_EQ(in_session(L"a", [&] { return try_lock_in_a_new_process(port); }), 1u);
    EXPECT_EQ(in_session(L"b", [&] { return try_lock_in_a_new_process(port); }), 1u);
    const auto door_in = [&](const wchar_t* session) {
        return in_session(session, [&] {
            PROCESS_INFORMATION pi = start(L"--door-port " + std::to_wstring(port));
            const DWORD door = wait_for(pi);
            end(pi);
            return door;
        });
    };
    const DWORD door_a = door_in(L"a"), door_b = door_in(L"b");
    EXPECT_GT(door_a, 0u);
    EXPECT_GT(door_b, 0u);
    EXPECT_NE(door_a, door_b);
    EXPECT_EQ(door_in(L"c"), 0u) << "a session without the program has no door";
    end(first);
    end(second);
    EXPECT_EQ(in_session(L"a", [&] { return try_lock_in_a_new_process(port); }), 0u);
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]).rfind(L"--", 0) == 0 &&
        std::wstring(argv[1]).rfind(L"--gtest", 0) != 0)
        return helper(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
