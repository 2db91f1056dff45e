// The start-at-login entry: a shell link in the shell's Startup folder (redirected here the
// way company machines redirect it), read back through the shell's own IShellLinkW, and
// removed; Windows' own "startup apps" switch read and cleared.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "core/base/error.hpp"
#include "platform/autostart.hpp"
#include "support/errors.hpp"

namespace {

constexpr const wchar_t* SHELL_FOLDERS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const wchar_t* APPROVED =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// The value `name` of HKCU\`key`, nullopt when absent.
std::optional<std::vector<BYTE>> reg_value(const wchar_t* key, const wchar_t* name, DWORD* type = nullptr) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, type, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

void set_reg_value(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, data, size), ERROR_SUCCESS);
}

void delete_reg_value(const wchar_t* key, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
    RegDeleteValueW(k, name);
    RegCloseKey(k);
}

// The shell's Startup folder is redirected (as a company's folder redirection does, through
// the user's shell folders) to a fresh folder named with Japanese characters and a space.
class StartupShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root = std::filesystem::temp_directory_path() / ("kanvio-appdata-" + std::to_string(seed()));
        DWORD type = 0;
        old_startup = reg_value(SHELL_FOLDERS, L"Startup", &type);
        old_startup_type = type;
        old_approved = reg_value(APPROVED, L"Kanvio.lnk");
        delete_reg_value(APPROVED, L"Kanvio.lnk");
        use_folder(L"\u5c71\u7530 AppData");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void use_folder(const std::wstring& name) {
        appdata = root / name;
        startup = appdata / L"Redirected" / L"Startup";
        const std::wstring value = startup.wstring();
        set_reg_value(SHELL_FOLDERS, L"Startup", REG_EXPAND_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    // Wine writes a shortcut's target in the ANSI code page only, so it reads Japanese
    // folder names back as "??"; Windows keeps them.
    static bool under_wine() {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }
    void TearDown() override {
        CoUninitialize();
        if (old_startup)
            set_reg_value(SHELL_FOLDERS, L"Startup", old_startup_type, old_startup->data(),
                          static_cast<DWORD>(old_startup->size()));
        else
            delete_reg_value(SHELL_FOLDERS, L"Startup");
        if (old_approved)
            set_reg_value(APPROVED, L"Kanvio.lnk", REG_BINARY, old_approved->data(),
                          static_cast<DWORD>(old_approved->size()));
        else
            delete_reg_value(APPROVED, L"Kanvio.lnk");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // The target path a shortcut file holds, as the shell reads it.
    static std::wstring target_of(const std::filesystem::path& link_file) {
        IShellLinkW* link = nullptr;
        IPersistFile* file = nullptr;
        std::wstring target;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&link))) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(link_file.c_str(), STGM_READ))) {
            wchar_t buf[MAX_PATH] = {};
            if (SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, 0))) target = buf;
        }
        if (file != nullptr) file->Release();
        if (link != nullptr) link->Release();
        return target;
    }

    std::filesystem::path root, appdata, startup;
    std::optional<std::vector<BYTE>> old_startup, old_approved;
    DWORD old_startup_type = REG_EXPAND_SZ;
};

} // namespace

TEST_F(StartupShortcut, IsCreatedReadBackAndRemoved) {
    if (under_wine()) use_folder(L"Yamada AppData");
    std::filesystem::create_directories(startup);
    // The targets exist, as the program does when it makes its own entry.
    const auto program = appdata / L"Programs" / L"Kanvio" / L"kanvio.exe";
    const auto moved = appdata / L"Other" / L"kanvio.exe";
    for (const auto& p : {program, moved}) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
    }
    EXPECT_EQ(kanvio::platform::autostart_entry_path(), startup / L"Kanvio.lnk");
    EXPECT_FALSE(kanvio::platform::autostart_exists());

    kanvio::platform::create_autostart_entry(program);
    EXPECT_TRUE(kanvio::platform::autostart_exists());
    EXPECT_EQ(target_of(startup / L"Kanvio.lnk"), program.wstring());

    // Writing again replaces the entry.
    kanvio::platform::create_autostart_entry(moved);
    EXPECT_EQ(target_of(startup / L"Kanvio.lnk"), moved.wstring());

    kanvio::platform::delete_autostart_entry();
    EXPECT_FALSE(kanvio::platform::autostart_exists());
    EXPECT_FALSE(std::filesystem::exists(startup / L"Kanvio.lnk"));
    kanvio::platform::delete_autostart_entry(); // nothing there: no failure
}

TEST_F(StartupShortcut, AMissingStartupFolderIsReportedInUtf8) {
    std::filesystem::create_directories(appdata);
    const kanvio::Error e =
        kanvio::test::failure_of([] { kanvio::platform::create_autostart_entry(L"C:\\kanvio.exe"); });
    EXPECT_EQ(e.category(), kanvio::ErrorCategory::System);
    const std::string text = e.what();
    EXPECT_NE(text.find("\xe5\xb1\xb1\xe7\x94\xb0 AppData"), std::string::npos) << text;
    EXPECT_FALSE(kanvio::platform::autostart_exists());
}

// Task Manager and Settings keep the user's "disabled" for a Startup entry in the registry,
// under the file's name: an odd first byte is off. The switch shows what will happen at the
// next login, and switching it on (or off) leaves no "disabled" behind.
TEST_F(StartupShortcut, WindowsStartupAppsStateIsReadAndCleared) {
    if (under_wine()) use_folder(L"Yamada AppData");
    std::filesystem::create_directories(startup);
    kanvio::platform::create_autostart_entry(L"C:\\kanvio.exe");
    struct Case {
        const char* name;
        std::optional<std::vector<BYTE>> state;
        bool on;
    };
    auto with_first = [](BYTE b) {
        std::vector<BYTE> v(12, 0);
        v[0] = b;
        return v;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"enabled", with_first(0x02), true},
        {"enabled (6)", with_first(0x06), true},
        {"disabled", with_first(0x03), false},
        {"disabled (7)", with_first(0x07), false},
        {"disabled, one byte", std::vector<BYTE>{0x03}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.state)
            set_reg_value(APPROVED, L"Kanvio.lnk", REG_BINARY, c.state->data(),
                          static_cast<DWORD>(c.state->size()));
        else
            delete_reg_value(APPROVED, L"Kanvio.lnk");
        EXPECT_EQ(kanvio::platform::autostart_exists(), c.on);
    }

    // Disabled, then switched on: the shortcut is written again and the state is gone.
    set_reg_value(APPROVED, L"Kanvio.lnk", REG_BINARY, with_first(0x03).data(), 12);
    ASSERT_FALSE(kanvio::platform::autostart_exists());
    kanvio::platform::create_autostart_entry(L"C:\\kanvio.exe");
    EXPECT_FALSE(reg_value(APPROVED, L"Kanvio.lnk"));
    EXPECT_TRUE(kanvio::platform::autostart_exists());

    // Switched off while disabled: neither the file nor the state remains.
    set_reg_value(APPROVED, L"Kanvio.lnk", REG_BINARY, with_first(0x03).data(), 12);
    kanvio::platform::delete_autostart_entry();
    EXPECT_FALSE(std::filesystem::exists(startup / L"Kanvio.lnk"));
    EXPECT_FALSE(reg_value(APPROVED, L"Kanvio.lnk"));
}
