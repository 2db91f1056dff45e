// The configuration and the store under a profile folder named with Japanese characters and
// a space: files are made through wide paths, and every text that names them is UTF-8.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <thread>

#include "core/base/error.hpp"
#include "core/base/json.hpp"
#include "core/base/path_text.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/errors.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;
using kanvio::test::TempHome;

namespace {

const std::string YAMADA = "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e"; // 山田 太郎

bool valid_utf8(const std::string& s) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr,
                               0) > 0;
}

Json issue(std::int64_t id, const std::string& summary) {
    return Json{{"id", id},
                {"projectId", 1},
                {"issueKey", "PROJ-" + std::to_string(id)},
                {"summary", summary},
                {"issueType", {{"id", 1}, {"name", "バグ"}}},
                {"status", {{"id", 1}, {"name", "未対応"}}},
                {"updatedUser", {{"id", 7}, {"name", "山田"}}},
                {"assignee", nullptr},
                {"updated", "2026-05-01T10:00:00Z"}};
}

} // namespace

TEST(ProfileFolder, ConfigurationIsWrittenAndReadBackUnderTheFolder) {
    TempHome home;
    ASSERT_NE(home.path().wstring().find(L"\u5c71\u7530 "), std::wstring::npos);
    Config c = load_config();
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / L".kanvio" / L"config.json"));
    EXPECT_EQ(CONFIG_DIR(), home.path() / ".kanvio");

    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "KEY-1"}, {"userId", 42}}});
    c["all_projects"] =
        Json::array({Json{{"id", 10}, {"projectKey", "PROJ"}, {"name", "日本語プロジェクト"}}});
    save_config(c);
    const Config again = load_config();
    EXPECT_EQ(again["all_projects"][0]["name"], "日本語プロジェクト");
    EXPECT_EQ(again["workspaces"][0]["apiKey"], "KEY-1"); // from the credential store
    EXPECT_EQ(home.keys().read("acme"), "KEY-1");
}

TEST(ProfileFolder, StorePathIsUtf8AndTheStoreKeepsRecords) {
    TempHome home;
    load_config();
    const std::string db_text = get_db_path();
    EXPECT_TRUE(valid_utf8(db_text));
    EXPECT_NE(db_text.find(YAMADA), std::string::npos) << db_text;
    EXPECT_EQ(path_from_utf8(db_text), home.path() / ".kanvio" / "velmora.db");

    db::init_db();
    EXPECT_TRUE(db::save_issue_to_db("space1", "PROJ", issue(1, "課題の題名 😀")));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / L".kanvio" / L"velmora.db"));
    const auto unread = db::get_unread_issues();
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].summary, "課題の題名 😀");
    EXPECT_EQ(db::get_unread_count(), 1);
}

TEST(ProfileFolder, AFolderThatCannotBeMadeIsNamedInUtf8) {
    TempHome home;
    // The profile "folder" is a regular file, so the program's folder cannot be made in it.
    const auto blocked = home.path() / L"\u5c71\u7530 file";
    std::ofstream(blocked) << "x";
    ASSERT_EQ(_wputenv_s(L"USERPROFILE", blocked.c_str()), 0);
    const Error e = test::failure_of([] { load_config(); });
    EXPECT_EQ(e.category(), ErrorCategory::ConfigFile);
    const std::string text = e.what();
    EXPECT_TRUE(valid_utf8(text)) << text;
    EXPECT_NE(text.find("\xe5\xb1\xb1\xe7\x94\xb0 file"), std::string::npos) << text;
}

// A virus scanner or the search indexer opens config.json for a moment without letting
// others replace it: the save waits for it (about a second) instead of failing at once. One
// that holds on longer gets the failure, and the file stays as it was.
TEST(ProfileFolder, ASaveWaitsForAProgramThatHoldsTheFileBriefly) {
    TempHome home;
    Config c = load_config();
    const auto file = home.path() / L".kanvio" / L"config.json";
    auto hold = [&file] {
        return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread scanner([held] {
        Sleep(300);
        CloseHandle(held);
    });
    c["pollingInterval"] = 7;
    EXPECT_NO_THROW(save_config(c));
    scanner.join();
    EXPECT_EQ(load_config()["pollingInterval"], 7);

    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    c["pollingInterval"] = 9;
    const Error e = test::failure_of([&c] { save_config(c); });
    CloseHandle(held);
    EXPECT_EQ(e.category(), ErrorCategory::ConfigFile);
    EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
    EXPECT_EQ(load_config()["pollingInterval"], 7);
    EXPECT_FALSE(std::filesystem::exists(home.path() / L".kanvio" / L"config.json.tmp"));
}
