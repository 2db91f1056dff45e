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

// True when no Secret Service can be reached at all: no session bus, or nothing on it
// that provides the service. Such a store holds none of our entries.
bool service_unreachable(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return true;
    GError* bus_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (bus != nullptr) g_object_unref(bus);
    if (bus_error == nullptr) return false;
    g_error_free(bus_error);
    return true;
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
        // Without a Secret Service there is nothing of ours to list, and a user with no
        // workspace can still run the program; storing or reading a key still fails loudly.
        if (error != nullptr && service_unreachable(error)) {
            g_error_free(error);
            return {};
        }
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
