// API keys in the Secret Service, one item per space, found by the attributes
// application=Kanvio and space=<space key>.
#include <libsecret/secret.h>

#include "core/error.hpp"
#include "platform/system_credential_store.hpp"

namespace kanvio::platform {

namespace {

const SecretSchema* kanvio_schema() {
    static const SecretSchema schema = {
        "org.kanvio.ApiKey",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"space", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* APPLICATION = "Kanvio";

// GError's text comes from the Secret Service and never holds the secret itself.
[[noreturn]] void fail(const std::string& what, GError* error) {
    std::string text = what;
    if (error != nullptr) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    throw Error(ErrorCategory::CredentialStore, text);
}

class SecretServiceStore : public CredentialStore {
public:
    void write(const std::string& space, const std::string& secret) override {
        GError* error = nullptr;
        const std::string label = credential_target_name(space);
        const gboolean ok = secret_password_store_sync(
            kanvio_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
            &error, "application", APPLICATION, "space", space.c_str(), nullptr);
        if (!ok || error != nullptr) fail("cannot save the API key of " + space, error);
    }

    std::optional<std::string> read(const std::string& space) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(kanvio_schema(), nullptr, &error, "application",
                                                    APPLICATION, "space", space.c_str(), nullptr);
        if (error != nullptr) fail("cannot read the API key of " + space, error);
        if (secret == nullptr) return std::nullopt;
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    void remove(const std::string& space) override {
        GError* error = nullptr;
        secret_password_clear_sync(kanvio_schema(), nullptr, &error, "application", APPLICATION,
                                   "space", space.c_str(), nullptr);
        if (error != nullptr) fail("cannot delete the API key of " + space, error);
    }

    std::vector<std::string> list() override {
        GError* error = nullptr;
        GList* items = secret_password_search_sync(kanvio_schema(), SECRET_SEARCH_ALL, nullptr,
                                                   &error, "application", APPLICATION, nullptr);
        if (error != nullptr) fail("cannot list the stored API keys", error);
        std::vector<std::string> spaces;
        for (GList* l = items; l != nullptr; l = l->next) {
            auto* item = static_cast<SecretRetrievable*>(l->data);
            GHashTable* attrs = secret_retrievable_get_attributes(item);
            if (attrs != nullptr) {
                auto* space = static_cast<const char*>(g_hash_table_lookup(attrs, "space"));
                if (space != nullptr) spaces.emplace_back(space);
                g_hash_table_unref(attrs);
            }
        }
        g_list_free_full(items, g_object_unref);
        return spaces;
    }
};

} // namespace

std::shared_ptr<CredentialStore> make_system_credential_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace kanvio::platform
