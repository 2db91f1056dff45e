// The Start menu shortcut's application id (System.AppUserModel.ID), without which Windows
// shows no toast of an unpackaged program, and the toast activator's class beside it: written
// on a shortcut that lacks them, read back through the shell's property store, and a shortcut
// made when the program has none.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "core/base/error.hpp"
#include "platform/app_identity.hpp"
#include "platform/app_identity_win.hpp"
#include "platform/toast_activator_win.hpp"
#include "support/errors.hpp"

using kanvio::platform::StartMenuEntry;

namespace {

class ShortcutAppId : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root = std::filesystem::temp_directory_path() / ("kanvio-start-menu-" + std::to_string(seed()));
        programs = root / L"Programs";
        std::filesystem::create_directories(programs / L"Kanvio");
        target = root / L"Program Files" / L"Kanvio" / L"kanvio.exe";
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target) << "MZ";
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A shortcut as an installer makes one: a target and nothing else.
    void plain_shortcut(const std::filesystem::path& link) {
        IShellLinkW* shell = nullptr;
        IPersistFile* file = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, reinterpret_cast<void**>(&shell))));
        EXPECT_TRUE(SUCCEEDED(shell->SetPath(target.c_str())));
        EXPECT_TRUE(SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        if (file != nullptr) {
            EXPECT_TRUE(SUCCEEDED(file->Save(link.c_str(), TRUE)));
            file->Release();
        }
        shell->Release();
    }
    // Whether this system's shell links keep the id at all (Wine 8's do not, see below).
    static bool links_keep_app_ids() {
        static const int answer = [] {
            const auto probe = std::filesystem::temp_directory_path() / L"kanvio-probe.lnk";
            try {
                kanvio::platform::create_shortcut_with_app_id(probe, L"C:\\windows\\notepad.exe", L"Probe");
                const bool kept = kanvio::platform::shortcut_app_id(probe) == L"Probe";
                std::filesystem::remove(probe);
                return kept ? 1 : 0;
            } catch (const kanvio::Error&) {
                return 0;
            }
        }();
        return answer == 1;
    }

    std::filesystem::path root, programs, target;
};

} // namespace

TEST_F(ShortcutAppId, IsWrittenOnAShortcutThatLacksItAndReadBack) {
    if (!links_keep_app_ids()) GTEST_SKIP() << "this system's shell links have no writable property store";
    const auto link = programs / L"Kanvio" / L"Kanvio.lnk";
    plain_shortcut(link);
    EXPECT_EQ(kanvio::platform::shortcut_app_id(link), L"");

    const std::vector<std::filesystem::path> candidates{programs / L"Kanvio.lnk", link};
    EXPECT_EQ(kanvio::platform::ensure_app_id_entry(candidates, programs / L"Kanvio.lnk", target, L"Kanvio"),
              StartMenuEntry::IdWritten);
    EXPECT_EQ(kanvio::platform::shortcut_app_id(link), L"Kanvio");
    EXPECT_EQ(kanvio::platform::shortcut_toast_activator(link), kanvio::platform::TOAST_ACTIVATOR_CLSID_TEXT);
    EXPECT_FALSE(std::filesystem::exists(programs / L"Kanvio.lnk")); // no second entry

    EXPECT_EQ(kanvio::platform::ensure_app_id_entry(candidates, programs / L"Kanvio.lnk", target, L"Kanvio"),
              StartMenuEntry::Kept);
}

TEST_F(ShortcutAppId, AProgramWithoutAnEntryMakesOneForItself) {
    if (!links_keep_app_ids()) GTEST_SKIP() << "this system's shell links have no writable property store";
    const auto link = programs / L"Kanvio.lnk";
    EXPECT_EQ(kanvio::platform::ensure_app_id_entry({link, programs / L"Kanvio" / L"Kanvio.lnk"}, link,
                                                    target, L"Kanvio"),
              StartMenuEntry::Created);
    EXPECT_EQ(kanvio::platform::shortcut_app_id(link), L"Kanvio");
    EXPECT_EQ(kanvio::platform::shortcut_toast_activator(link), kanvio::platform::TOAST_ACTIVATOR_CLSID_TEXT);
}

// What Wine does is checked as it is: the program must not fail there, only log.
TEST_F(ShortcutAppId, WhereTheShellCannotKeepTheIdItSaysSo) {
    if (links_keep_app_ids()) GTEST_SKIP() << "this system keeps the id; the tests above check it";
    const auto link = programs / L"Kanvio.lnk";
    const kanvio::Error e = kanvio::test::failure_of(
        [&] { kanvio::platform::ensure_app_id_entry({link}, link, target, L"Kanvio"); });
    EXPECT_EQ(e.category(), kanvio::ErrorCategory::System);
    EXPECT_NE(std::string(e.what()).find("Kanvio.lnk"), std::string::npos) << e.what();
    EXPECT_FALSE(std::filesystem::exists(link)); // no entry that pretends to carry the id
    // At start the program logs it and goes on.
    EXPECT_NO_THROW(kanvio::platform::ensure_start_menu_app_id());
}

TEST_F(ShortcutAppId, AShortcutThatCannotBeReadIsReportedWithItsPath) {
    const auto link = programs / L"Kanvio.lnk";
    std::ofstream(link) << "not a shell link";
    const kanvio::Error e = kanvio::test::failure_of([&] { kanvio::platform::shortcut_app_id(link); });
    EXPECT_EQ(e.category(), kanvio::ErrorCategory::System);
    EXPECT_NE(std::string(e.what()).find("Kanvio.lnk"), std::string::npos) << e.what();
}

std::filesystem::path upper(const std::filesystem::path& p) {
    std::wstring text = p.wstring();
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The reset leaves an installed program's entry and toast activator to its uninstaller, and
// takes away those a copied program made for itself, which the user deletes next.
TEST_F(ShortcutAppId, TheResetForgetsTheEntriesOfACopiedProgramOnly) {
    const wchar_t* uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kanvio";
    const auto saved_server = kanvio::platform::toast_activator_server();
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> install_location;
        bool forgotten;
    };
    const std::vector<Case> cases{
        {"installed where it runs", target.parent_path(), false},
        {"installed where it runs, named in capitals", upper(target.parent_path()), false},
        {"installed elsewhere, this one copied", root / L"Elsewhere", true},
        {"never installed", std::nullopt, true},
    };
    for (const auto& c : cases) {
        RegDeleteTreeW(HKEY_CURRENT_USER, uninstall);
        if (c.install_location) {
            const std::wstring folder = c.install_location->wstring();
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, uninstall, L"InstallLocation", REG_SZ,
                                      folder.c_str(),
                                      static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
        const auto entry = programs / L"Kanvio.lnk";
        std::ofstream(entry) << "a shortcut";
        kanvio::platform::write_toast_activator_server(L"\"" + target.wstring() + L"\"");

        EXPECT_EQ(kanvio::platform::forget_entries_of_copied_program(target, entry), c.forgotten) << c.what;
        EXPECT_EQ(std::filesystem::exists(entry), !c.forgotten) << c.what;
        EXPECT_EQ(kanvio::platform::toast_activator_server().empty(), c.forgotten) << c.what;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstall);
    kanvio::platform::remove_toast_activator_server();
    if (!saved_server.empty()) kanvio::platform::write_toast_activator_server(saved_server);
}
