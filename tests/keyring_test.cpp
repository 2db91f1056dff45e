// Against the real Secret Service (gnome-keyring) of the headless test session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/base/error.hpp"
#include "core/config/config.hpp"
#include "platform/system_credential_store.hpp"
#include "support/errors.hpp"
#include "support/process.hpp"
#include "support/secret_service_lock.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;

namespace {

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
            GTEST_SKIP() << "needs the session of tests/run-headless (a Secret Service on a private bus)";
        set_credential_store(platform::make_system_credential_store());
        clear_api_keys();
    }
    void TearDown() override {
        platform::set_unlock_prompt({});
        if (test::default_collection_locked()) test::unlock_default_collection();
        if (credential_store()) clear_api_keys();
    }
    test::TempHome _home; // its in-memory store is replaced in SetUp
};

} // namespace

TEST_F(Keyring, SavedKeysLiveInTheSecretServiceAndNeverInTheFile) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "SENTINEL-KEY-acme"}, {"userId", 1}},
                                   Json{{"space", "beta"}, {"apiKey", "SENTINEL-KEY-beta"}, {"userId", 2}}});
    set_credential_store(platform::make_system_credential_store());
    save_config(c);

    EXPECT_EQ(test::shell_output("secret-tool lookup application Kanvio space acme"), "SENTINEL-KEY-acme");
    EXPECT_EQ(test::read_file(_home.config_dir() / "config.json").find("SENTINEL"), std::string::npos);

    const Config loaded = load_config();
    EXPECT_EQ(loaded["workspaces"][1]["apiKey"], "SENTINEL-KEY-beta");

    // Saving one workspace fewer removes that space's entry.
    c["workspaces"].erase(1);
    save_config(c);
    EXPECT_EQ(test::shell_output("secret-tool lookup application Kanvio space beta"), "");
    auto store = credential_store();
    EXPECT_EQ(store->list(), std::vector<std::string>{"acme"});
    EXPECT_EQ(store->read("acme"), "SENTINEL-KEY-acme");

    clear_api_keys();
    EXPECT_TRUE(store->list().empty());
    EXPECT_EQ(test::shell_output("secret-tool search --all application Kanvio 2>&1"), "");
}

TEST_F(Keyring, AFailedFileWriteDeletesNoStoredKey) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "SENTINEL-KEY-acme"}},
                                   Json{{"space", "beta"}, {"apiKey", "SENTINEL-KEY-beta"}}});
    save_config(c);
    // A folder where config.json should be: the file cannot be replaced.
    const auto file = _home.config_dir() / "config.json";
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");

    c["workspaces"].erase(1);
    EXPECT_THROW(save_config(c), Error);
    EXPECT_EQ(test::shell_output("secret-tool lookup application Kanvio space beta"), "SENTINEL-KEY-beta");
    EXPECT_EQ(test::shell_output("secret-tool lookup application Kanvio space acme"), "SENTINEL-KEY-acme");

    // Once the file can be written, the entry of the space no longer listed goes.
    std::filesystem::remove_all(file);
    save_config(c);
    EXPECT_EQ(test::shell_output("secret-tool lookup application Kanvio space beta"), "");
    EXPECT_EQ(credential_store()->list(), std::vector<std::string>{"acme"});
}

TEST_F(Keyring, OverwritingAKeyKeepsOneEntryPerSpace) {
    auto store = credential_store();
    store->write("acme", "first");
    store->write("acme", "second 日本語 key");
    EXPECT_EQ(store->read("acme"), "second 日本語 key");
    EXPECT_EQ(store->list().size(), 1u);
    EXPECT_FALSE(store->read("unknown").has_value());
    store->remove("unknown"); // removing what is not there is no error
}

// A collection locked through the service's Lock call, as at login before the keyring is
// unlocked. libsecret's own lookup answers such an item with "nothing"; the store must
// not, or the next save would delete the user's key.
TEST_F(Keyring, ALockedCollectionKeepsItsEntryAndGivesTheKeyOnceUnlocked) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "SENTINEL-KEY-acme"}, {"userId", 1}}});
    save_config(c);
    set_credential_store(platform::make_system_credential_store()); // nothing remembered from the save
    ASSERT_TRUE(test::lock_default_collection());

    // The stand-in for the user dismissing the unlock prompt.
    std::vector<std::string> prompts;
    platform::set_unlock_prompt([&prompts](const std::string& space) {
        prompts.push_back(space);
        return false;
    });
    auto store = credential_store();
    EXPECT_EQ(test::failure_of([&] { store->read("acme"); }).category(), ErrorCategory::KeyUnreadable);
    EXPECT_EQ(prompts, std::vector<std::string>{"acme"});
    EXPECT_FALSE(store->read("unknown").has_value()) << "no entry is still no entry, and asks nothing";
    EXPECT_EQ(prompts.size(), 1u);

    // A start, the monitoring switch and a setting: three loads and saves.
    Config loaded = load_config();
    EXPECT_TRUE(loaded["workspaces"][0]["apiKey"].is_null());
    loaded["isPollingPaused"] = true;
    save_config(loaded);
    loaded["pollingInterval"] = 5;
    save_config(loaded);
    EXPECT_EQ(store->list(), std::vector<std::string>{"acme"});
    EXPECT_NE(
        test::shell_output("secret-tool search --all application Kanvio 2>&1").find("attribute.space = acme"),
        std::string::npos);

    // The service's own prompt cannot show in this session (no display for it): dismissed too.
    platform::set_unlock_prompt({});
    EXPECT_EQ(test::failure_of([&] { store->read("acme"); }).category(), ErrorCategory::KeyUnreadable);

    ASSERT_TRUE(test::unlock_default_collection());
    EXPECT_EQ(read_pending_keys(loaded), (std::map<std::string, std::string>{{"acme", "SENTINEL-KEY-acme"}}));
    EXPECT_EQ(store->read("acme"), "SENTINEL-KEY-acme");
}
