// The toast activator as Windows and other programs reach it: a second process calls
// CoCreateInstance(CLSCTX_LOCAL_SERVER) and Activate, as the notification centre does for a
// click. The "program" is this test in its --serve role: the real class object and the real
// check of what arrives, with every address it would open written to a log. Where the system
// has no proxy for the callback's interface (Wine has none), the test registers one built
// from the interface's declaration (notification_activation.idl) for the user.
#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "platform/toast_activation.hpp"
#include "platform/toast_activator_win.hpp"
#include "platform/wide_text_win.hpp"

namespace platform = kanvio::platform;

namespace {

std::wstring self_path() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

void append_line(const std::wstring& file, const std::string& line) {
    std::ofstream out(std::filesystem::path(file), std::ios::app | std::ios::binary);
    out << line << '\n';
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits until `file` holds a line equal to `line`.
bool wait_for_line(const std::filesystem::path& file, const std::string& line, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 50) {
        for (const auto& l : lines_of(file))
            if (l == line) return true;
        Sleep(50);
    }
    return false;
}

DWORD run(const std::wstring& args, DWORD ms = 60000) {
    std::wstring line = L"\"" + self_path() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return 0xFFFFFFFF;
    }
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The other process: what the notification centre does with a click on a kept toast.
DWORD activate_from_another_process(const std::wstring& arguments) {
    return run(L"--activate \"" + arguments + L"\"");
}

std::string issue(const char* key) {
    return std::string("https://acme.") + kanvio::PRIMARY_DOMAIN + "/view/" + key;
}

// --serve LOG QUIT_EVENT [-Embedding]: registers the class object and opens, as the program
// does, only its own addresses, once per click; runs until QUIT_EVENT is set.
int serve(int argc, wchar_t** argv) {
    const std::wstring log = argv[2];
    std::string started = "started";
    for (int i = 4; i < argc; ++i) {
        started += ' ';
        started += platform::utf8_from_wide(argv[i]);
    }
    append_line(log, started);
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, argv[3]);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    {
        kanvio::Workspace acme;
        acme.space = "acme";
        acme.domain = kanvio::PRIMARY_DOMAIN;
        const std::vector<kanvio::Workspace> spaces{acme};
        platform::RepeatFilter once;
        platform::ToastActivator activator([&](const std::string& address) {
            if (!platform::is_own_address(address, spaces))
                append_line(log, "refused " + platform::address_for_log(address));
            else if (once.first(address, platform::RepeatFilter::Clock::now()))
                append_line(log, "open " + address);
        });
        if (!activator.registered()) {
            append_line(log, "not registered: " + activator.why());
            status = 3;
        } else {
            append_line(log, "registered");
            // The apartment's calls come as messages: pump them until told to end.
            const auto until = GetTickCount64() + 60000;
            while (GetTickCount64() < until) {
                const DWORD woke = MsgWaitForMultipleObjects(1, &quit, FALSE, 100, QS_ALLINPUT);
                if (woke == WAIT_OBJECT_0) break;
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
            }
        }
    }
    CoUninitialize();
    append_line(log, "ended");
    CloseHandle(quit);
    return status;
}

// --activate ARGUMENTS: 0 when the call reached the class; else the failing HRESULT's low bits.
int activate(const wchar_t* arguments) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    platform::INotificationActivationCallback* callback = nullptr;
    HRESULT hr =
        CoCreateInstance(platform::TOAST_ACTIVATOR_CLSID, nullptr, CLSCTX_LOCAL_SERVER,
                         platform::IID_INotificationActivationCallback, reinterpret_cast<void**>(&callback));
    if (SUCCEEDED(hr)) {
        // No input fields, but never a null array: the interface's declaration does not allow one.
        const platform::NOTIFICATION_USER_INPUT_DATA none{L"", L""};
        hr = callback->Activate(L"Kanvio", arguments, &none, 0);
        callback->Release();
    }
    if (FAILED(hr)) std::fprintf(stderr, "activation failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 10;
}

LSTATUS set_default(const std::wstring& key, const std::wstring& name, const std::wstring& value,
                    HKEY root = HKEY_CURRENT_USER) {
    HKEY h = nullptr;
    LSTATUS s = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr);
    if (s != ERROR_SUCCESS) return s;
    s = RegSetValueExW(h, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return s;
}

const std::wstring CALLBACK_IID = L"{53E31837-6600-4A81-9395-75CFFE746F94}";
const std::wstring CLASSES = L"Software\\Classes\\";
const std::wstring SERVER_KEY =
    CLASSES + L"CLSID\\" + platform::TOAST_ACTIVATOR_CLSID_TEXT + L"\\LocalServer32";

// Whether COM sees HKCU's `key` under Software\Classes: Windows merges the user's classes into
// HKEY_CLASSES_ROOT; Wine 8 does not (its COM reads the machine's only).
bool seen_by_com(const std::wstring& key) {
    HKEY h = nullptr;
    const bool seen = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.substr(CLASSES.size()).c_str(), 0, KEY_READ, &h) ==
                      ERROR_SUCCESS;
    if (h != nullptr) RegCloseKey(h);
    return seen;
}

// The user's entry, copied where a system that does not merge the user's classes looks.
void mirror_for_com(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    if (seen_by_com(key)) return;
    ASSERT_EQ(set_default(key, name, value, HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

class ToastActivator : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        const auto tag = std::to_wstring(seed());
        log = std::filesystem::temp_directory_path() / (L"kanvio-activator-" + tag + L".log");
        quit_event = L"kanvio-activator-quit-" + tag;
        // Set now, so that a server never asked to start does not wait; reset before a start.
        quit = CreateEventW(nullptr, TRUE, FALSE, quit_event.c_str());
        saved_server = platform::toast_activator_server();
        platform::remove_toast_activator_server();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CLSID proxy{};
        if (FAILED(CoGetPSClsid(platform::IID_INotificationActivationCallback, &proxy))) {
            const auto dll =
                std::filesystem::path(self_path()).parent_path() / L"notification_activation_ps.dll";
            ASSERT_TRUE(std::filesystem::exists(dll)) << dll.string();
            ASSERT_EQ(set_default(L"Software\\Classes\\Interface\\" + CALLBACK_IID, L"",
                                  L"INotificationActivationCallback"),
                      ERROR_SUCCESS);
            ASSERT_EQ(set_default(L"Software\\Classes\\Interface\\" + CALLBACK_IID + L"\\ProxyStubClsid32",
                                  L"", CALLBACK_IID),
                      ERROR_SUCCESS);
            const std::wstring server = L"Software\\Classes\\CLSID\\" + CALLBACK_IID + L"\\InprocServer32";
            ASSERT_EQ(set_default(server, L"", dll.wstring()), ERROR_SUCCESS);
            ASSERT_EQ(set_default(server, L"ThreadingModel", L"Both"), ERROR_SUCCESS);
            registered_proxy = true;
            mirror_for_com(CLASSES + L"Interface\\" + CALLBACK_IID + L"\\ProxyStubClsid32", L"",
                           CALLBACK_IID);
            mirror_for_com(server, L"", dll.wstring());
            mirror_for_com(server, L"ThreadingModel", L"Both");
        }
    }
    void TearDown() override {
        SetEvent(quit);
        if (std::filesystem::exists(log)) wait_for_line(log, "ended", 5000);
        CloseHandle(quit);
        platform::remove_toast_activator_server();
        if (!saved_server.empty()) platform::write_toast_activator_server(saved_server);
        for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            if (registered_proxy) {
                RegDeleteTreeW(root, (CLASSES + L"Interface\\" + CALLBACK_IID).c_str());
                RegDeleteTreeW(root, (CLASSES + L"CLSID\\" + CALLBACK_IID).c_str());
            }
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                       (CLASSES + L"CLSID\\" + platform::TOAST_ACTIVATOR_CLSID_TEXT).c_str());
        CoUninitialize();
        std::error_code ec;
        std::filesystem::remove(log, ec);
    }
    std::wstring serve_args() const { return L"--serve \"" + log.wstring() + L"\" " + quit_event; }

    std::filesystem::path log;
    std::wstring quit_event;
    HANDLE quit = nullptr;
    std::wstring saved_server;
    bool registered_proxy = false;
};

} // namespace

TEST_F(ToastActivator, AClickReachesTheRunningProgramAndOpensOnce) {
    std::wstring line = L"\"" + self_path() + L"\" " + serve_args();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION server{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &server));
    ASSERT_TRUE(wait_for_line(log, "registered")) << "the running program did not register its class";

    const std::string address = issue("WEB-12");
    EXPECT_EQ(activate_from_another_process(platform::wide_from_utf8(address)), 0u);
    // The toast's own event and the activator both report one click.
    EXPECT_EQ(activate_from_another_process(platform::wide_from_utf8(address)), 0u);
    EXPECT_EQ(activate_from_another_process(L"kanvio:unread"), 0u);
    EXPECT_EQ(activate_from_another_process(L"https://user:secret@evil.example/x?apiKey=abc"), 0u);
    EXPECT_EQ(activate_from_another_process(L"C:\\Windows\\System32\\calc.exe"), 0u);

    SetEvent(quit);
    EXPECT_EQ(WaitForSingleObject(server.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(server.hThread);
    CloseHandle(server.hProcess);
    const std::vector<std::string> expected{"started",
                                            "registered",
                                            "open " + address,
                                            "open kanvio:unread",
                                            "refused https://evil.example (45 bytes)",
                                            "refused C: (28 bytes)",
                                            "ended"};
    EXPECT_EQ(lines_of(log), expected);
}

TEST_F(ToastActivator, AClickWhileTheProgramIsNotRunningStartsItThroughItsEntry) {
    // The entry as the installer writes it; Windows adds "-Embedding" to it.
    const std::wstring command = L"\"" + self_path() + L"\" " + serve_args();
    platform::write_toast_activator_server(command);
    mirror_for_com(SERVER_KEY, L"", command);
    const std::string address = issue("APP-3") + "#comment-7";
    EXPECT_EQ(activate_from_another_process(platform::wide_from_utf8(address)), 0u);
    ASSERT_TRUE(wait_for_line(log, "open " + address, 5000)) << "log: " << lines_of(log).size() << " lines";
    SetEvent(quit);
    ASSERT_TRUE(wait_for_line(log, "ended"));
    const auto lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "started -Embedding");
}

TEST_F(ToastActivator, TheEntryNamesTheRunningProgramAndGoesWithTheUninstall) {
    platform::write_toast_activator_server(L"\"C:\\Old Place\\kanvio.exe\"");
    platform::ensure_toast_activator_server();
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(platform::toast_activator_server(), L"\"" + std::wstring(path, n) + L"\"");
    platform::remove_toast_activator_server();
    EXPECT_EQ(platform::toast_activator_server(), L"");
    HKEY key = nullptr;
    EXPECT_NE(
        RegOpenKeyExW(
            HKEY_CURRENT_USER,
            (std::wstring(L"Software\\Classes\\CLSID\\") + platform::TOAST_ACTIVATOR_CLSID_TEXT).c_str(), 0,
            KEY_READ, &key),
        ERROR_SUCCESS);
    if (key != nullptr) RegCloseKey(key);
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 3 && std::wstring(argv[1]) == L"--serve") return serve(argc, argv);
    if (argc > 2 && std::wstring(argv[1]) == L"--activate") return activate(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
