/*
 * Locks and unlocks the default keyring collection with blocking D-Bus calls on the session bus.
 * Each public function takes its own reference to the bus, finds the collection through the
 * "default" alias and sends its requests through call(), where a null reply stands for any
 * failure. Locking and unlocking both finish by asking default_collection_locked() for the state
 * instead of relying on the reply alone.
 */
#include "support/secret_service_lock.hpp"

#include <gio/gio.h>

namespace kanvio::test {
namespace {

constexpr const char* SERVICE = "org.freedesktop.secrets";
constexpr const char* ROOT = "/org/freedesktop/secrets";

GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args,
               const char* reply_type) {
    GError* error = nullptr;
    // Takes over the floating `args`, so callers must not release them; the reply is the caller's
    // to unref. A reply of another type than `reply_type` counts as an error, as does no answer
    // within 10 seconds.
    GVariant* reply = g_dbus_connection_call_sync(bus, SERVICE, path, iface, method, args,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000,
                                                  nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return reply;
}

// The session bus and the default collection's object path; empty on failure.
std::string default_collection(GDBusConnection* bus) {
    GVariant* reply =
        call(bus, ROOT, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (reply == nullptr) return {};
    const gchar* path = nullptr;
    // "&o" lends a pointer into the reply, so the path is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string out = path;
    g_variant_unref(reply);
    // The service answers "/" when no collection has the alias; callers test for an empty string
    // instead.
    return out == "/" ? std::string() : out;
}

// Holds one reference to the shared session connection for a function's length, so that each early
// return gives it back. `bus` is null when there is no session bus.
struct Bus {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ~Bus() {
        if (bus != nullptr) g_object_unref(bus);
    }
};

} // namespace

bool lock_default_collection() {
    Bus b;
    if (b.bus == nullptr) return false;
    const std::string collection = default_collection(b.bus);
    if (collection.empty()) return false;
    const gchar* paths[] = {collection.c_str(), nullptr};
    GVariant* reply = call(b.bus, ROOT, "org.freedesktop.Secret.Service", "Lock",
                           g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return default_collection_locked();
}

bool unlock_default_collection(const std::string& password) {
    Bus b;
    if (b.bus == nullptr) return false;
    const std::string collection = default_collection(b.bus);
    if (collection.empty()) return false;
    // A plain session on this connection carries the password to gnome-keyring's own
    // unlock call, the one its login module uses.
    GVariant* opened = call(b.bus, ROOT, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (opened == nullptr) return false;
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // "v" hands out a new reference that needs its own unref, while "&o" only lends the path,
    // which must be copied before `opened` goes.
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string session_path = session;
    g_variant_unref(output);
    g_variant_unref(opened);
    // The secret is a struct of session path, parameters, value and content type. A plain session
    // has no parameters, hence the array of length 0, and the value is the password's bytes
    // without a terminating zero. g_variant_new takes over both floating arrays.
    GVariant* empty = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
    GVariant* secret = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1);
    GVariant* reply = call(b.bus, ROOT, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                           "UnlockWithMasterPassword",
                           g_variant_new("(o(o@ay@ays))", collection.c_str(), session_path.c_str(), empty, secret,
                                         "text/plain"),
                           "()");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return !default_collection_locked();
}

// False covers an unlocked collection as well as a missing bus, a missing collection and a failed
// read.
bool default_collection_locked() {
    Bus b;
    if (b.bus == nullptr) return false;
    const std::string collection = default_collection(b.bus);
    if (collection.empty()) return false;
    GVariant* reply = call(b.bus, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (reply == nullptr) return false;
    GVariant* value = nullptr;
    // Get wraps the property in a variant, so the boolean has to be unpacked first; the unpacked
    // value is a reference of its own.
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_get_boolean(value) != 0;
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

} // namespace kanvio::test
