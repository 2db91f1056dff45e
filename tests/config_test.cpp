/*
 * Checks how settings travel between the JSON file, the Config in memory and the credential store.
 * A load merges the defaults and the stored keys into what the file holds; a save takes the keys
 * out, puts them in the store and replaces the file. Tests that touch the disk work in a temporary
 * home and prepare the file or the store entries before the call they examine. Several of them
 * then lock the store, make it refuse, or block the file system, to pin down what has to survive.
 * The last test works on plain Workspace values and needs no home.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/base/error.hpp"
#include "core/base/path_text.hpp"
#include "core/config/config.hpp"
#include "core/config/credential_store.hpp"
#include "core/store/db.hpp"
#include "support/errors.hpp"
#include "support/expected_files.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;
using kanvio::test::read_file;
using kanvio::test::TempHome;
using kanvio::test::write_file;

// The new home has no config file, so the load itself has to create it and return the same
// defaults.
TEST(Config, FirstStartWritesTheDefaultsByteForByte) {
    TempHome home;
    const Config c = load_config();
    EXPECT_EQ(c, DEFAULT_CONFIG());
    EXPECT_EQ(read_file(home.config_dir() / "config.json"), test::DEFAULT_CONFIG_FILE);
    // Key order is part of the file format. A JSON type that sorted its keys would put
    // "all_projects" first.
    EXPECT_EQ(c.begin().key(), "workspaces");
}

// The merge happens in memory only. "workspaces" keeps its third place from the file although the
// defaults begin with it, and the seven missing keys follow in default order.
TEST(Config, MissingKeysAreAddedAfterTheFilesOwnAndTheFileStaysAsItIs) {
    TempHome home;
    const std::string file = R"({"pollingInterval": 5, "myOwnKey": {"a": 1}, "workspaces": []})";
    write_file(home.config_dir() / "config.json", file);
    const Config c = load_config();
    std::vector<std::string> keys;
    for (const auto& [k, v] : c.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"pollingInterval", "myOwnKey", "workspaces", "notifyTarget",
                                        "enableDesktopNotification", "isPollingPaused", "unreadMemoMode",
                                        "all_projects", "issueSortOrder", "enableQuickNotification"}));
    EXPECT_EQ(c["pollingInterval"], 5);
    EXPECT_EQ(c["enableQuickNotification"], true) << "a file from before the switch: on";
    // A load that wrote the merged result back would change the user's layout here.
    EXPECT_EQ(read_file(home.config_dir() / "config.json"), file);

    // The unknown key survives a save, in its place.
    save_config(c);
    const std::string saved = read_file(home.config_dir() / "config.json");
    // If the unknown key were lost or indented differently, find would return npos, the largest
    // value, and the comparison would fail.
    EXPECT_LT(saved.find("\"myOwnKey\": {\n    \"a\": 1\n  }"), saved.find("\"workspaces\""));
}

TEST(Config, WorkspacesAndProjectsAreWrittenInTheFileLayoutWithoutKeys) {
    TempHome home;
    Config c = DEFAULT_CONFIG();
    // The second record has a null userId and no domain: the null has to be written as null, and
    // no domain may be added by the save.
    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "SECRET-1"}, {"userId", 42}, {"domain", "backlog.com"}},
                                   Json{{"space", "beta"}, {"apiKey", "SECRET-2"}, {"userId", nullptr}}});
    c["all_projects"] = Json::array({Json{{"id", 10}, {"projectKey", "PROJ"}, {"name", "日本語プロジェクト"},
                                         {"space", "acme"}, {"domain", "backlog.com"}}});
    save_config(c);
    const std::string text = read_file(home.config_dir() / "config.json");
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_EQ(text.find("apiKey"), std::string::npos);
    // The key stood between "space" and "userId" in the first record; taking it out must leave the
    // other members in order.
    EXPECT_NE(text.find(R"(  "workspaces": [
    {
      "space": "acme",
      "userId": 42,
      "domain": "backlog.com"
    },
    {
      "space": "beta",
      "userId": null
    }
  ],)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"name\": \"日本語プロジェクト\""), std::string::npos);
    // The file ends at its closing brace, with no newline after it.
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(home.keys().read("acme"), "SECRET-1");
    EXPECT_EQ(home.keys().read("beta"), "SECRET-2");

    // The caller's object is not changed, and a load brings the keys back.
    EXPECT_EQ(c["workspaces"][0]["apiKey"], "SECRET-1");
    // The file holds no keys now, so both must come from the store, each looked up by its space.
    const Config loaded = load_config();
    EXPECT_EQ(loaded["workspaces"][0]["apiKey"], "SECRET-1");
    EXPECT_EQ(loaded["workspaces"][1]["apiKey"], "SECRET-2");
}

// A load hands out a key found in the file but does not move it; the save does both halves,
// storing the key and writing the file without it.
TEST(Config, KeysInAnOldFileMoveToTheCredentialStoreOnTheNextSave) {
    TempHome home;
    write_file(home.config_dir() / "config.json",
               R"({"workspaces": [{"space": "acme", "apiKey": "OLD-KEY", "userId": 7}, {"space": "nokey", "userId": 8}]})");
    Config c = load_config();
    EXPECT_EQ(c["workspaces"][0]["apiKey"], "OLD-KEY");
    EXPECT_EQ(c["workspaces"][1]["apiKey"], "") << "a space without a stored key loads with an empty key";
    save_config(c);
    EXPECT_EQ(read_file(home.config_dir() / "config.json").find("OLD-KEY"), std::string::npos);
    EXPECT_EQ(home.keys().read("acme"), "OLD-KEY");
    // "nokey" went into the save with an empty key, and an empty key creates no entry.
    EXPECT_EQ(home.keys().list(), std::vector<std::string>{"acme"});
}

TEST(Config, CredentialEntriesFollowTheSavedWorkspaces) {
    TempHome home;
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", "a"}, {"apiKey", "K1"}}, Json{{"space", "b"}, {"apiKey", "K2"}},
                                   Json{{"space", "a"}, {"apiKey", "K3"}}});
    save_config(c);
    // Two records of one space share one entry: the later key wins, both load with it.
    EXPECT_EQ(home.keys().read("a"), "K3");
    // Record 0 was saved with K1, yet it loads K3, since the entry is found by space and not by
    // record.
    const Config loaded = load_config();
    EXPECT_EQ(loaded["workspaces"][0]["apiKey"], "K3");
    EXPECT_EQ(loaded["workspaces"][2]["apiKey"], "K3");

    // One workspace fewer removes that space's entry; an entry of a space no longer saved goes too.
    home.keys().write("stale", "X");
    c["workspaces"] = Json::array({Json{{"space", "b"}, {"apiKey", "K2"}}});
    // The store holds "a", "b" and "stale" at this point; just "b" is still listed, so the other
    // two go.
    save_config(c);
    EXPECT_EQ(home.keys().list(), std::vector<std::string>{"b"});

    // This empties the store even though "b" is still listed in the saved file.
    clear_api_keys();
    EXPECT_TRUE(home.keys().list().empty());
}

// A save that fails part-way never costs a listed workspace its key: keys are written
// first, then the file, and the entries of spaces no longer listed go only after that.
TEST(Config, AFailedSaveLeavesEveryStoredKeyInPlace) {
    // The text the config file must hold once the save has failed: Before if the failure came
    // ahead of the replacement, New if it came after.
    enum class FileAfter { Before, New };
    struct Case {
        const char* name;
        // Runs after a first good save, so it disturbs the second save alone.
        std::function<void(TempHome&)> break_it;
        ErrorCategory category;
        FileAfter file;
        // True in every case: removal is the last step, so an earlier failure never reaches it,
        // and in the last case the store refuses it.
        bool stale_kept;
    };
    const Case cases[] = {
        {"store refuses writes", [](TempHome& h) { h.keys().set_refuse_writes(true); },
         ErrorCategory::CredentialStore, FileAfter::Before, true},
        {"home below a regular file",
         [](TempHome& h) {
             // No folder can be made below a regular file, so the save fails at the file step.
             write_file(h.path() / "plain", "x");
             ::setenv("HOME", (h.path() / "plain" / "home").c_str(), 1);
         },
         ErrorCategory::ConfigFile, FileAfter::Before, true},
        {"temporary file cannot be made",
         [](TempHome& h) { std::filesystem::create_directory(h.config_dir() / "config.json.tmp"); },
         ErrorCategory::ConfigFile, FileAfter::Before, true},
        {"file cannot be replaced",
         [](TempHome& h) {
             // config.json becomes a folder with something in it, which a rename cannot replace
             // with a file.
             std::filesystem::remove(h.config_dir() / "config.json");
             write_file(h.config_dir() / "config.json" / "in-the-way", "x");
         },
         ErrorCategory::ConfigFile, FileAfter::Before, true},
        {"store refuses removals", [](TempHome& h) { h.keys().set_refuse_removals(true); },
         ErrorCategory::CredentialStore, FileAfter::New, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home, because the previous one was left broken.
        TempHome home;
        Config first = DEFAULT_CONFIG();
        first["workspaces"] = Json::array(
            {Json{{"space", "acme"}, {"apiKey", "K-ACME"}}, Json{{"space", "old"}, {"apiKey", "K-OLD"}}});
        save_config(first);
        const auto file = home.config_dir() / "config.json";
        const std::string before = read_file(file);

        // Against the first save this keeps "acme", adds "new" and drops "old", so one save has a
        // key to keep, one to write and one to remove.
        Config next = DEFAULT_CONFIG();
        next["workspaces"] = Json::array(
            {Json{{"space", "acme"}, {"apiKey", "K-ACME"}}, Json{{"space", "new"}, {"apiKey", "K-NEW"}}});
        next["myOwnKey"] = "kept";
        c.break_it(home);
        // The category tells which step failed: the store or the file.
        EXPECT_EQ(test::failure_of([&] { save_config(next); }).category(), c.category);

        EXPECT_EQ(home.keys().read("acme"), "K-ACME");
        EXPECT_EQ(home.keys().read("old").has_value(), c.stale_kept);
        if (c.file == FileAfter::New) {
            // The expected text is the new configuration with the keys erased from a copy, written
            // by the same dump function.
            EXPECT_EQ(read_file(file), dump_config_text([&] {
                          Config out = next;
                          for (auto& ws : out["workspaces"])
                              ws.erase("apiKey");
                          return out;
                      }()));
            // The new key was stored before the removal failed, so the new file and the store
            // agree.
            EXPECT_EQ(home.keys().read("new"), "K-NEW");
        } else if (std::filesystem::is_regular_file(file)) {
            // Not reached when config.json was turned into a folder, as there is no text to
            // compare.
            EXPECT_EQ(read_file(file), before);
        }
        // No key ever lands in the file, and no temporary file is left behind.
        if (std::filesystem::is_regular_file(file)) {
            // The test keys all begin with "K-", so one search covers them.
            EXPECT_EQ(read_file(file).find("K-"), std::string::npos);
        }
        // Asks for a regular file rather than for existence, because one case puts a folder at
        // this path on purpose.
        EXPECT_FALSE(std::filesystem::is_regular_file(home.config_dir() / "config.json.tmp"));
    }
}

TEST(Config, AnUnreadableFileFailsTheLoadAndIsLeftUntouched) {
    // In order: an empty file, a byte order mark before a valid object, a cut-off object, an array
    // and a string where an object is needed, and two documents in a row.
    const std::vector<std::string> bad = {"", "\xEF\xBB\xBF{}", "{\"workspaces\": [", "[1, 2]", "\"text\"", "{} {}"};
    for (const auto& bytes : bad) {
        TempHome home;
        write_file(home.config_dir() / "config.json", bytes);
        EXPECT_EQ(test::failure_of([] { load_config(); }).category(), ErrorCategory::ConfigFile) << bytes;
        // Falling back to the defaults and saving them here would destroy a file the user could
        // still repair.
        EXPECT_EQ(read_file(home.config_dir() / "config.json"), bytes);
    }
}

// The load accepts these values, since the file is a valid object; it is the config_ readers that
// check each type and give the default instead.
TEST(Config, ReadersFallBackToTheDefaultOnAValueOfTheWrongType) {
    TempHome home;
    write_file(home.config_dir() / "config.json",
               R"({"workspaces": {"space": "x"}, "pollingInterval": "10", "isPollingPaused": "yes",
                   "enableDesktopNotification": 0, "notifyTarget": 5, "issueSortOrder": null})");
    const Config c = load_config();
    EXPECT_TRUE(config_workspaces(c).empty());
    // The text "10" is not converted to a number: the result is the default 15.
    EXPECT_EQ(config_polling_interval(c), 15);
    EXPECT_FALSE(config_bool(c, "isPollingPaused"));
    // The number 0 does not count as false, so the default, true, comes back.
    EXPECT_TRUE(config_bool(c, "enableDesktopNotification"));
    EXPECT_EQ(config_string(c, "notifyTarget"), "all");
    EXPECT_EQ(config_string(c, "issueSortOrder"), "updated_desc");

    // Now the faults are a number out of range and bad members inside the list. The 7 is no object
    // and is skipped, while the record after it is kept with its usable key.
    const Config odd = Json::parse(R"({"pollingInterval": -3, "workspaces": [7, {"space": 1, "userId": "9", "apiKey": "k"}]})");
    EXPECT_EQ(config_polling_interval(odd), 15);
    const auto ws = config_workspaces(odd);
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].space, "");
    EXPECT_EQ(ws[0].apiKey, "k");
    // "9" is text, so the id stays unset instead of becoming 9.
    EXPECT_FALSE(ws[0].userId.has_value());
}

// Two writers save a long and a short configuration while a reader checks that it sees one or the
// other in full. Writing in place would fail this: the reader could catch half a file, or the end
// of the long text behind the short one.
TEST(Config, OverlappingSavesNeverLeaveAMixedOrTruncatedFile) {
    TempHome home;
    Config a = DEFAULT_CONFIG();
    a["pollingInterval"] = 5;
    a["all_projects"] = Json::array();
    for (int i = 0; i < 200; ++i) a["all_projects"].push_back(Json{{"id", i}, {"name", "プロジェクト" + std::to_string(i)}});
    Config b = DEFAULT_CONFIG();
    b["pollingInterval"] = 30;
    // Both texts are made before the threads start, so the reader compares against fixed strings.
    const std::string text_a = dump_config_text(a), text_b = dump_config_text(b);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            std::string now;
            try {
                now = read_file(home.config_dir() / "config.json");
            } catch (...) {
                // A read that throws is tried again and not counted as bad; before the first save
                // there is no file to read.
                continue;
            }
            if (now != text_a && now != text_b) ++bad;
        }
    });
    std::thread w1([&] { for (int i = 0; i < 100; ++i) save_config(a); });
    std::thread w2([&] { for (int i = 0; i < 100; ++i) save_config(b); });
    // The writers are joined before the reader is told to stop, so it keeps checking until the
    // last save is done.
    w1.join();
    w2.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

TEST(Config, TheStoreFileLivesBesideTheConfigAndItsFolderIsRecreated) {
    TempHome home;
    const std::string path = get_db_path();
    EXPECT_EQ(path, (home.config_dir() / "velmora.db").string());
    std::filesystem::remove_all(home.config_dir());
    // Called for its side effect: asking for the path makes the folder again.
    get_db_path();
    EXPECT_TRUE(std::filesystem::is_directory(home.config_dir()));
}

TEST(Config, AProfileFolderWithAJapaneseNameHoldsTheFileAndTheStore) {
    TempHome home;
    // The name has a space as well as letters outside ASCII, so both have to survive each
    // conversion between path and text.
    const auto profile = home.path() / path_from_utf8("山田 太郎");
    std::filesystem::create_directory(profile);
    ::setenv("HOME", profile.c_str(), 1);

    Config c = load_config();
    c["pollingInterval"] = 5;
    save_config(c);
    EXPECT_EQ(load_config()["pollingInterval"], 5);
    EXPECT_TRUE(std::filesystem::is_regular_file(profile / ".kanvio" / "config.json"));

    db::init_db();
    // The path is returned as UTF-8 text, so it can be compared with a literal.
    EXPECT_EQ(get_db_path(), utf8_text(home.path()) + "/山田 太郎/.kanvio/velmora.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(profile / ".kanvio" / "velmora.db"));

    // Messages name the file in UTF-8 too.
    write_file(profile / ".kanvio" / "config.json", "[1]");
    // The file now holds an array, which a load refuses with a message that names the path.
    const std::string text = test::failure_of([] { load_config(); }).what();
    EXPECT_NE(text.find("/山田 太郎/.kanvio/config.json"), std::string::npos) << text;
}

// A keyring that holds an entry it cannot give (locked, its prompt dismissed) is not a
// keyring without the entry: the key stays pending, never empty, and no save removes it.
TEST(Config, ALockedKeyringLeavesTheKeyPendingAndEverySaveKeepsTheEntry) {
    TempHome home;
    // Stored before the lock, so one load meets both situations: an entry that cannot be read and
    // a space with no entry.
    home.keys().write("acme", "K-ACME");
    write_file(home.config_dir() / "config.json",
               R"({"workspaces": [{"space": "acme", "userId": 7}, {"space": "nokey", "userId": 8}]})");
    home.keys().set_locked(true);
    const Config c = load_config();
    EXPECT_TRUE(c["workspaces"][0]["apiKey"].is_null()) << c["workspaces"][0].dump();
    EXPECT_EQ(c["workspaces"][1]["apiKey"], "") << "no entry at all is an empty key";
    const auto ws = config_workspaces(c);
    // Readers get an empty apiKey in both situations, so this flag is what tells a pending key
    // from a missing one.
    EXPECT_TRUE(ws[0].key_unreadable);
    EXPECT_EQ(ws[0].apiKey, "");
    EXPECT_FALSE(ws[1].key_unreadable);
    EXPECT_TRUE(has_pending_keys(c));

    // Whatever the listed record's key field holds, its entry stays.
    struct Case {
        const char* name;
        Json key; // null: leave the member out
    };
    const Case cases[] = {{"pending", Json(nullptr)}, {"empty", ""}, {"absent", Json()}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Config next = c;
        // "pending" and "absent" both carry a null Json, so the name has to tell them apart.
        if (k.key.is_null() && std::string(k.name) == "absent")
            next["workspaces"][0].erase("apiKey");
        else
            next["workspaces"][0]["apiKey"] = k.key;
        next["isPollingPaused"] = true;
        // The keyring is still locked, so the save has to succeed without a key to write and
        // without treating the entry as stale.
        save_config(next);
        EXPECT_EQ(home.keys().list(), std::vector<std::string>{"acme"});
        // Reading with Later leaves the locked store out of it; the changed setting shows that the
        // save reached the file.
        EXPECT_EQ(load_config(KeyLookup::Later)["isPollingPaused"], true);
    }
    EXPECT_EQ(read_file(home.config_dir() / "config.json").find("apiKey"), std::string::npos);

    // Unlocked: the next read fills the pending key in, and nothing else.
    home.keys().set_locked(false);
    Config later = c;
    later["pollingInterval"] = 30;
    // The lookup and the change are separate steps: this call returns the keys by space, and
    // fill_pending_keys puts them in the Config.
    const auto keys = read_pending_keys(later);
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"acme", "K-ACME"}}));
    EXPECT_TRUE(fill_pending_keys(later, keys));
    EXPECT_EQ(later["workspaces"][0]["apiKey"], "K-ACME");
    // The interval was changed after the load, and filling in the key must not undo that.
    EXPECT_EQ(later["pollingInterval"], 30);
    EXPECT_FALSE(has_pending_keys(later));
    EXPECT_FALSE(fill_pending_keys(later, keys)) << "a key already there is not replaced";

    // Only taking the space out of the list removes its entry.
    later["workspaces"].erase(0);
    save_config(later);
    EXPECT_TRUE(home.keys().list().empty());
}

TEST(Config, KeysLeftForLaterCostNoCredentialStoreCall) {
    TempHome home;
    home.keys().write("acme", "K-ACME");
    write_file(home.config_dir() / "config.json", R"({"workspaces": [{"space": "acme", "apiKey": null}]})");
    // Drops the calls made by the setup, so the count covers the load alone.
    home.keys().reset_calls();
    const Config c = load_config(KeyLookup::Later);
    EXPECT_EQ(home.keys().calls(), 0);
    EXPECT_TRUE(c["workspaces"][0]["apiKey"].is_null()) << "a null key in the file is looked up like a missing one";
    // A load without Later does ask the store, and the same null key is filled in.
    EXPECT_EQ(load_config()["workspaces"][0]["apiKey"], "K-ACME");
}

TEST(Config, ASaveWritesNoKeyTheStoreIsKnownToHold) {
    TempHome home;
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "K-ACME"}}});
    save_config(c);
    // Locked since: saving a setting must not need the keyring, a new key still does.
    home.keys().set_locked(true);
    c["pollingInterval"] = 5;
    // The key is the one just saved, so no write is needed and the lock does not matter.
    save_config(c);
    EXPECT_EQ(Json::parse(read_file(home.config_dir() / "config.json"))["pollingInterval"], 5);
    c["workspaces"][0]["apiKey"] = "K-NEW";
    // A changed key has to be written, and the locked store makes the whole save fail.
    EXPECT_EQ(test::failure_of([&] { save_config(c); }).category(), ErrorCategory::CredentialStore);
    home.keys().set_locked(false);
    EXPECT_EQ(home.keys().read("acme"), "K-ACME");
    // An entry deleted behind the program's back is written again.
    home.keys().remove("acme");
    c["workspaces"][0]["apiKey"] = "K-ACME";
    // K-ACME is the key saved last, but its entry is gone. Going by the remembered key alone would
    // skip the write and leave the space without one.
    save_config(c);
    EXPECT_EQ(home.keys().read("acme"), "K-ACME");
}

TEST(Config, AWorkspaceDomainOutsideTheBuildsTwoIsRefusedWhenTheFileIsRead) {
    struct Case {
        Json domain;
        bool accepted;
    };
    // Only an exact match counts. The primary domain with something after it would pass a prefix
    // test, and with something before it a suffix test.
    const Case cases[] = {
        {PRIMARY_DOMAIN, true},
        {SECONDARY_DOMAIN, true},
        {"", true},
        {nullptr, true}, // not text: readers fall back to the primary domain
        {"evil.example", false},
        {std::string(PRIMARY_DOMAIN) + ".evil.example", false},
        {std::string("evil.") + PRIMARY_DOMAIN, false},
        {std::string(PRIMARY_DOMAIN) + "/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain.dump());
        TempHome home;
        home.keys().write("acme", "K-ACME");
        Json file = Json::parse(R"({"workspaces": [{"space": "acme", "userId": 1}]})");
        file["workspaces"][0]["domain"] = c.domain;
        write_file(home.config_dir() / "config.json", file.dump());
        home.keys().reset_calls();
        if (c.accepted) {
            EXPECT_NO_THROW(load_config());
            continue;
        }
        // The domain is checked before any key lookup, so a key is never fetched for a host that
        // is refused.
        const Error e = test::failure_of([] { load_config(); });
        EXPECT_EQ(e.category(), ErrorCategory::ConfigFile);
        const std::string text = e.what();
        // The message has to name both the domain and the space, so that the user can find the
        // record to correct.
        EXPECT_NE(text.find(c.domain.get<std::string>()), std::string::npos) << text;
        EXPECT_NE(text.find("acme"), std::string::npos) << text;
        EXPECT_EQ(home.keys().calls(), 0) << "no key is read for a refused file";
    }
}

TEST(Config, ARecordsServiceDomainIsTheWorkspacesElseTheRecordsOwnElseThePrimary) {
    const std::string P = PRIMARY_DOMAIN, S = SECONDARY_DOMAIN;
    Workspace a{"acme", "k", 1, S};
    Workspace b{"beta", "k", 2, ""};
    // "gamma" is listed twice with different domains, S and then P; the later record decides, as
    // it does for keys.
    const std::vector<Workspace> ws{a, b, {"gamma", "k", 3, S}, {"gamma", "k", 4, P}};
    struct Case {
        const char* space;
        std::string record_domain;
        std::string expected;
    };
    const Case cases[] = {
        {"acme", "", S},                  // the workspace's
        {"acme", P, S},                   // the workspace wins over the record
        {"gamma", "", P},                 // the last of the workspaces that share the key
        {"beta", S, S},                   // no workspace domain: the record's own
        {"beta", "", P},                  // nothing: the primary
        {"beta", "evil.example", P},      // never another host
        {"unknown", S, S},
        {"unknown", "", P},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service_domain(ws, c.space, c.record_domain), c.expected) << c.space << " " << c.record_domain;
    // For a single workspace there is no record to ask: its own domain counts, or the primary one
    // when that is empty.
    EXPECT_EQ(service_domain(a), S);
    EXPECT_EQ(service_domain(b), P);
}
