// API keys in the Secret Service, one item per space, found by the attributes
// application=Kanvio and space=<space key>.
#include <dlfcn.h>
#include <libsecret/secret.h>

#include <mutex>

#include "core/base/error.hpp"
#include "platform/system_credential_store.hpp"

namespace kanvio::platform {

namespace {

// libsecret (with GIO and GObject under it) is opened when a key is first read or written,
// after the window shows, not linked: it and its eight libraries are no part of the start.
// GLib itself is already loaded with Qt.
#define KANVIO_SECRET_FUNCTIONS(X)                                                                        \
    X(secret_password_store_sync)                                                                         \
    X(secret_password_clear_sync)                                                                         \
    X(secret_password_search_sync)                                                                        \
    X(secret_service_get_sync)                                                                            \
    X(secret_service_search_sync)                                                                         \
    X(secret_service_unlock_sync)                                                                         \
    X(secret_attributes_build)                                                                            \
    X(secret_item_get_locked)                                                                             \
    X(secret_item_load_secret_sync)                                                                       \
    X(secret_item_get_secret)                                                                             \
    X(secret_value_get_text)                                                                              \
    X(secret_value_unref)                                                                                 \
    X(secret_retrievable_get_attributes)                                                                  \
    X(g_object_ref)                                                                                       \
    X(g_object_unref)                                                                                     \
    X(g_bus_get_sync)                                                                                     \
    X(g_dbus_error_quark)

struct Libsecret {
#define KANVIO_SECRET_POINTER(name) decltype(&::name) name = nullptr;
    KANVIO_SECRET_FUNCTIONS(KANVIO_SECRET_POINTER)
#undef KANVIO_SECRET_POINTER
};

// Opened once, by whichever thread asks first; a store without it fails as a store without
// a Secret Service does.
const Libsecret& secret_library() {
    static const Libsecret lib = [] {
        Libsecret l;
        void* handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw Error(ErrorCategory::CredentialStore, std::string("cannot load libsecret: ") + ::dlerror());
        bool all = true;
#define KANVIO_SECRET_RESOLVE(name)                                                                       \
    l.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                                \
    all = all && l.name != nullptr;
        KANVIO_SECRET_FUNCTIONS(KANVIO_SECRET_RESOLVE)
#undef KANVIO_SECRET_RESOLVE
        if (!all) throw Error(ErrorCategory::CredentialStore, "libsecret-1.so.0 lacks a function this program needs");
        return l;
    }();
    return lib;
}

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

std::mutex g_prompt_mutex;
UnlockPrompt g_prompt;

UnlockPrompt unlock_prompt() {
    std::lock_guard lock(g_prompt_mutex);
    return g_prompt;
}

// Drops a GObject reference when the scope ends.
struct Unref {
    gpointer object;
    ~Unref() {
        if (object != nullptr) secret_library().g_object_unref(object);
    }
};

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
    if (g_error_matches(error, secret_library().g_dbus_error_quark(), G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, secret_library().g_dbus_error_quark(), G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return true;
    GError* bus_error = nullptr;
    GDBusConnection* bus = secret_library().g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (bus != nullptr) secret_library().g_object_unref(bus);
    if (bus_error == nullptr) return false;
    g_error_free(bus_error);
    return true;
}

[[noreturn]] void unreadable(const std::string& space, const std::string& why, GError* error = nullptr) {
    std::string text = "the API key of " + space + " cannot be read: " + why;
    if (error != nullptr) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    throw Error(ErrorCategory::KeyUnreadable, text);
}

// The Secret Service's own prompt. A dismissed or refused prompt leaves the item locked.
bool prompt_unlock(SecretService* service, SecretItem* item) {
    GList* objects = g_list_append(nullptr, item);
    GList* unlocked = nullptr;
    GError* error = nullptr;
    const gint count = secret_library().secret_service_unlock_sync(service, objects, nullptr, &unlocked, &error);
    g_list_free(objects);
    g_list_free_full(unlocked, secret_library().g_object_unref);
    if (error != nullptr) g_error_free(error);
    return count > 0;
}

class SecretServiceStore : public CredentialStore {
public:
    void write(const std::string& space, const std::string& secret) override {
        GError* error = nullptr;
        const std::string label = credential_target_name(space);
        const gboolean ok = secret_library().secret_password_store_sync(
            kanvio_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
            &error, "application", APPLICATION, "space", space.c_str(), nullptr);
        if (!ok || error != nullptr) fail("cannot save the API key of " + space, error);
    }

    // Searched without unlocking first: libsecret's own lookup answers "nothing" for an
    // item in a locked keyring whose prompt was dismissed, which would look like no entry.
    std::optional<std::string> read(const std::string& space) override {
        GError* error = nullptr;
        SecretService* service = secret_library().secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (service == nullptr) fail("cannot read the API key of " + space, error);
        Unref service_ref{service};
        GHashTable* attrs = secret_library().secret_attributes_build(kanvio_schema(), "application", APPLICATION, "space",
                                                    space.c_str(), nullptr);
        GList* items = secret_library().secret_service_search_sync(service, kanvio_schema(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(attrs);
        if (error != nullptr) {
            if (service_unreachable(error)) fail("cannot read the API key of " + space, error);
            unreadable(space, "the search failed", error);
        }
        if (items == nullptr) return std::nullopt;
        // An unlocked copy, when there is one.
        auto* item = static_cast<SecretItem*>(items->data);
        for (GList* l = items; l != nullptr; l = l->next)
            if (!secret_library().secret_item_get_locked(static_cast<SecretItem*>(l->data))) item = static_cast<SecretItem*>(l->data);
        (secret_library().g_object_ref)(item); // parenthesised: GLib makes g_object_ref a macro
        g_list_free_full(items, secret_library().g_object_unref);
        Unref item_ref{item};

        if (secret_library().secret_item_get_locked(item)) {
            const UnlockPrompt prompt = unlock_prompt();
            const bool unlocked = prompt ? prompt(space) : prompt_unlock(service, item);
            if (!unlocked) unreadable(space, "the keyring is locked");
        }
        if (!secret_library().secret_item_load_secret_sync(item, nullptr, &error) || error != nullptr)
            unreadable(space, "the secret could not be loaded", error);
        SecretValue* value = secret_library().secret_item_get_secret(item);
        if (value == nullptr) unreadable(space, "the keyring gave no secret");
        const gchar* text = secret_library().secret_value_get_text(value);
        std::optional<std::string> key;
        if (text != nullptr) key = std::string(text);
        secret_library().secret_value_unref(value);
        if (!key) unreadable(space, "the secret is not text");
        return key;
    }

    void remove(const std::string& space) override {
        GError* error = nullptr;
        secret_library().secret_password_clear_sync(kanvio_schema(), nullptr, &error, "application", APPLICATION,
                                   "space", space.c_str(), nullptr);
        if (error != nullptr) fail("cannot delete the API key of " + space, error);
    }

    std::vector<std::string> list() override {
        GError* error = nullptr;
        GList* items = secret_library().secret_password_search_sync(kanvio_schema(), SECRET_SEARCH_ALL, nullptr,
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
            GHashTable* attrs = secret_library().secret_retrievable_get_attributes(item);
            if (attrs != nullptr) {
                auto* space = static_cast<const char*>(g_hash_table_lookup(attrs, "space"));
                if (space != nullptr) spaces.emplace_back(space);
                g_hash_table_unref(attrs);
            }
        }
        g_list_free_full(items, secret_library().g_object_unref);
        return spaces;
    }
};

} // namespace

void set_unlock_prompt(UnlockPrompt prompt) {
    std::lock_guard lock(g_prompt_mutex);
    g_prompt = std::move(prompt);
}

std::shared_ptr<CredentialStore> make_system_credential_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace kanvio::platform
