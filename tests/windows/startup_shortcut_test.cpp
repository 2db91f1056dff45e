// The start-at-login entry: a shell link in the Startup folder, read back through the
// shell's own IShellLinkW, and removed.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <fstream>
#include <random>

#include "core/error.hpp"
#include "platform/autostart.hpp"
#include "support/errors.hpp"

namespace {

// APPDATA points at a fresh folder named with Japanese characters and a space.
class StartupShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root = std::filesystem::temp_directory_path() / ("kanvio-appdata-" + std::to_string(seed()));
        const wchar_t* old = _wgetenv(L"APPDATA");
        if (old != nullptr) old_appdata = old;
        use_folder(L"\u5c71\u7530 AppData");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void use_folder(const std::wstring& name) {
        appdata = root / name;
        startup = appdata / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Startup";
        ASSERT_EQ(_wputenv_s(L"APPDATA", appdata.c_str()), 0);
    }
    // Wine writes a shortcut's target in the ANSI code page only, so it reads Japanese
    // folder names back as "??"; Windows keeps them.
    static bool under_wine() {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }
    void TearDown() override {
        CoUninitialize();
        _wputenv_s(L"APPDATA", old_appdata.c_str());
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
    std::wstring old_appdata;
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
