// API keys in the real Credential Manager (Wine keeps it in its own registry): written,
// read, listed and deleted, and nothing of other programs is listed as ours.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <algorithm>

#include "core/config/credential_store.hpp"
#include "platform/system_credential_store.hpp"

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class CredentialManager : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& space : store->list()) store->remove(space);
    }
    void TearDown() override {
        for (const auto& space : store->list()) store->remove(space);
    }
    std::shared_ptr<kanvio::CredentialStore> store = kanvio::platform::make_system_credential_store();
};

} // namespace

TEST_F(CredentialManager, WriteReadListDelete) {
    struct Case {
        const char* space;
        std::string key;
    };
    const Case cases[] = {
        {"acme", "abcdefABCDEF0123456789"},
        {"globex-2", std::string(64, 'k')},
        {"a", "key with spaces and ; = symbols"},
    };
    for (const auto& c : cases) store->write(c.space, c.key);
    for (const auto& c : cases) EXPECT_EQ(store->read(c.space), c.key) << c.space;
    EXPECT_EQ(sorted(store->list()), (std::vector<std::string>{"a", "acme", "globex-2"}));

    store->write("acme", "replaced");
    EXPECT_EQ(store->read("acme"), "replaced");
    EXPECT_EQ(store->list().size(), 3u);

    store->remove("acme");
    EXPECT_EQ(store->read("acme"), std::nullopt);
    store->remove("acme"); // a missing entry is no failure
    EXPECT_EQ(sorted(store->list()), (std::vector<std::string>{"a", "globex-2"}));
}

TEST_F(CredentialManager, EntriesOfOtherProgramsAreNotOurs) {
    std::wstring target = L"OtherApp:acme";
    CREDENTIALW other{};
    other.Type = CRED_TYPE_GENERIC;
    other.TargetName = target.data();
    other.Persist = CRED_PERSIST_LOCAL_MACHINE;
    char blob[] = "x";
    other.CredentialBlob = reinterpret_cast<LPBYTE>(blob);
    other.CredentialBlobSize = 1;
    ASSERT_TRUE(CredWriteW(&other, 0));
    store->write("mine", "k");
    EXPECT_EQ(store->list(), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(store->read("acme"), std::nullopt);
    CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}
