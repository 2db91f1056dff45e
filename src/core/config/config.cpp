// config.json and the API keys. The file is written whole, atomically and one save at a
// time; keys go only to the credential store.
#include "core/config/config.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/base/log.hpp"
#include "core/base/os.hpp"
#include "core/base/path_text.hpp"
#include "core/config/credential_store.hpp"

namespace kanvio {

namespace {

std::mutex g_store_mutex;
std::shared_ptr<CredentialStore> g_store;
// The key each space's entry held when this process last read or wrote it. A save skips
// writing a key the store is known to hold, so saving a setting costs no keyring round
// trip, and a keyring locked since then is not asked to unlock for it.
std::map<std::string, std::string> g_known_keys;

std::optional<std::string> known_key(const std::string& space) {
    std::lock_guard lock(g_store_mutex);
    const auto it = g_known_keys.find(space);
    if (it == g_known_keys.end()) return std::nullopt;
    return it->second;
}

void remember_key(const std::string& space, std::optional<std::string> key) {
    std::lock_guard lock(g_store_mutex);
    if (key)
        g_known_keys[space] = std::move(*key);
    else
        g_known_keys.erase(space);
}

// Saves can come from the UI thread and the authentication thread at once.
std::mutex g_save_mutex;

void ensure_config_dir() {
    const auto dir = CONFIG_DIR();
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    if (ec && !std::filesystem::is_directory(dir))
        throw Error(ErrorCategory::ConfigFile, "cannot create " + utf8_text(dir) + ": " + os::error_text(ec));
}

CredentialStore& require_store() {
    auto store = credential_store();
    if (!store) throw Error(ErrorCategory::CredentialStore, "no credential store is available");
    // The shared_ptr held in g_store keeps it alive for the program's life.
    return *store;
}

std::string read_whole_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw Error(ErrorCategory::ConfigFile, "cannot read " + utf8_text(p));
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Error(ErrorCategory::ConfigFile, "cannot read " + utf8_text(p));
    return s.str();
}


// Write to a temporary file beside the target, then rename over it: a crash or a failed
// write never leaves a truncated config.json.
void write_file_atomically(const std::filesystem::path& target, const std::string& bytes) {
    auto tmp = target;
    tmp += ".tmp";
    std::FILE* f = os::open_file(tmp, "wb");
    if (f == nullptr) throw Error(ErrorCategory::ConfigFile, "cannot write " + utf8_text(tmp));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                         std::fflush(f) == 0;
    if (written) os::flush_to_disk(f);
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        std::filesystem::remove(tmp, ec);
        throw Error(ErrorCategory::ConfigFile, "cannot write " + utf8_text(tmp));
    }
    ec = os::replace_file(tmp, target);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        throw Error(ErrorCategory::ConfigFile, "cannot replace " + utf8_text(target) + ": " + os::error_text(ec));
    }
}

const std::string* string_member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? it->get_ptr<const std::string*>() : nullptr;
}

// A record's key is pending when it holds "apiKey": null.
bool key_pending(const Json& ws) {
    const auto it = ws.find("apiKey");
    return it != ws.end() && it->is_null();
}

// Nothing when the store holds no entry; throws KeyUnreadable or CredentialStore as the
// store does.
std::optional<std::string> read_key(const std::string& space) {
    auto key = require_store().read(space);
    remember_key(space, key);
    return key;
}

void check_domains(const Config& config, const std::filesystem::path& file) {
    const auto it = config.find("workspaces");
    if (it == config.end() || !it->is_array()) return;
    for (const auto& ws : *it) {
        if (!ws.is_object()) continue;
        const std::string* domain = string_member(ws, "domain");
        if (domain == nullptr || domain->empty() || is_service_domain(*domain)) continue;
        const std::string* space = string_member(ws, "space");
        throw Error(ErrorCategory::ConfigFile,
                    utf8_text(file) + ": the workspace \"" + (space ? *space : std::string()) +
                        "\" names the domain \"" + *domain + "\", which is neither " + PRIMARY_DOMAIN +
                        " nor " + SECONDARY_DOMAIN + "; no API key is sent to another host");
    }
}

} // namespace

const Config& DEFAULT_CONFIG() {
    static const Config defaults = [] {
        Config c = Json::object();
        c["workspaces"] = Json::array();
        c["notifyTarget"] = "all";
        c["pollingInterval"] = 15;
        c["enableDesktopNotification"] = true;
        c["isPollingPaused"] = false;
        c["unreadMemoMode"] = false;
        c["all_projects"] = Json::array();
        c["issueSortOrder"] = "updated_desc";
        // Last: a file from before it gets it at its end, its other keys as they were.
        c["enableQuickNotification"] = true;
        return c;
    }();
    return defaults;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lock(g_store_mutex);
    g_store = std::move(store);
    g_known_keys.clear();
}

std::shared_ptr<CredentialStore> credential_store() {
    std::lock_guard lock(g_store_mutex);
    return g_store;
}

std::string dump_config_text(const Config& config) {
    // nlohmann's pretty printer matches the file's layout exactly: two-space indent, ": ",
    // "[]" for an empty array, UTF-8 as itself, no final line break.
    return config.dump(2, ' ', false, Json::error_handler_t::strict);
}

Config load_config(KeyLookup keys) {
    ensure_config_dir();
    const auto file = CONFIG_FILE();
    if (!std::filesystem::exists(file)) {
        save_config(DEFAULT_CONFIG());
        return DEFAULT_CONFIG();
    }

    const std::string text = read_whole_file(file);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        throw Error(ErrorCategory::ConfigFile,
                    utf8_text(file) + ": not valid JSON: the file begins with a byte-order mark");
    Config config;
    try {
        config = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw Error(ErrorCategory::ConfigFile, utf8_text(file) + ": not valid JSON: " + e.what());
    }
    if (!config.is_object())
        throw Error(ErrorCategory::ConfigFile, utf8_text(file) + ": the top level is not an object");
    check_domains(config, file);

    for (const auto& [key, value] : DEFAULT_CONFIG().items())
        if (!config.contains(key)) config[key] = value;

    auto& workspaces = config["workspaces"];
    if (workspaces.is_array()) {
        // A null key in the file is no key: it is looked up like a missing one.
        for (auto& ws : workspaces)
            if (ws.is_object() && (!ws.contains("apiKey") || key_pending(ws))) ws["apiKey"] = nullptr;
        if (keys == KeyLookup::Now) fill_pending_keys(config, read_pending_keys(config));
    }
    return config;
}

bool has_pending_keys(const Config& config) {
    const auto it = config.find("workspaces");
    if (it == config.end() || !it->is_array()) return false;
    for (const auto& ws : *it)
        if (ws.is_object() && key_pending(ws)) return true;
    return false;
}

std::map<std::string, std::string> read_pending_keys(const Config& config) {
    std::map<std::string, std::string> found;
    std::set<std::string> tried;
    const auto it = config.find("workspaces");
    if (it == config.end() || !it->is_array()) return found;
    for (const auto& ws : *it) {
        if (!ws.is_object() || !key_pending(ws)) continue;
        const std::string* space = string_member(ws, "space");
        if (space == nullptr || space->empty()) {
            found[""] = ""; // no space, no entry
            continue;
        }
        if (!tried.insert(*space).second) continue;
        try {
            found[*space] = read_key(*space).value_or("");
        } catch (const Error& e) {
            if (e.category() != ErrorCategory::KeyUnreadable) throw;
            log::Channel("config").error("The API key of space " + *space + " cannot be read now: " + e.what());
        }
    }
    return found;
}

bool fill_pending_keys(Config& config, const std::map<std::string, std::string>& keys) {
    auto it = config.find("workspaces");
    if (it == config.end() || !it->is_array()) return false;
    bool changed = false;
    for (auto& ws : *it) {
        if (!ws.is_object() || !key_pending(ws)) continue;
        const std::string* space = string_member(ws, "space");
        const auto key = keys.find(space != nullptr ? *space : std::string());
        if (key == keys.end()) continue;
        ws["apiKey"] = key->second;
        changed = true;
    }
    return changed;
}

void save_config(const Config& config) {
    std::lock_guard lock(g_save_mutex);
    ensure_config_dir();

    // Keys first, then the file, and only then the entries of spaces no longer listed: a
    // save that fails part-way never leaves a listed workspace without its key. A listed
    // space keeps its entry whatever its key field holds: a key that could not be read
    // (a locked keyring) is still the user's key.
    Config out = config;
    std::set<std::string> listed;
    std::vector<std::pair<std::string, std::string>> to_write;
    auto ws_it = out.find("workspaces");
    if (ws_it != out.end() && ws_it->is_array()) {
        for (auto& ws : *ws_it) {
            if (!ws.is_object()) continue;
            const std::string* space = string_member(ws, "space");
            const std::string* key = string_member(ws, "apiKey");
            if (space != nullptr && !space->empty()) {
                listed.insert(*space);
                if (key != nullptr && !key->empty()) to_write.emplace_back(*space, *key);
            }
            ws.erase("apiKey");
        }
    }

    auto store = credential_store();
    if (!to_write.empty()) {
        if (!store) require_store();
        std::set<std::string> stored;
        try {
            for (auto& space : store->list()) stored.insert(std::move(space));
        } catch (const Error&) {
            // Unknown: every key is written.
        }
        std::map<std::string, std::string> last; // the later record of a space wins
        for (auto& [space, key] : to_write) last[space] = key;
        for (const auto& [space, key] : last) {
            if (stored.count(space) != 0 && known_key(space) == key) continue;
            store->write(space, key);
            remember_key(space, key);
        }
    }

    write_file_atomically(CONFIG_FILE(), dump_config_text(out));

    if (!store) return; // no store at all holds no entry of ours (and no key was to be saved)
    // Every stale entry is tried; the first refusal is reported once all have been tried.
    std::exception_ptr refused;
    for (const auto& space : store->list()) {
        if (listed.count(space) != 0) continue;
        try {
            store->remove(space);
            remember_key(space, std::nullopt);
        } catch (const Error&) {
            if (!refused) refused = std::current_exception();
        }
    }
    if (refused) std::rethrow_exception(refused);
}

void clear_api_keys() {
    auto& store = require_store();
    for (const auto& space : store.list()) {
        store.remove(space);
        remember_key(space, std::nullopt);
    }
}

bool is_service_domain(std::string_view domain) {
    return domain == PRIMARY_DOMAIN || domain == SECONDARY_DOMAIN;
}

std::vector<Workspace> config_workspaces(const Config& config) {
    std::vector<Workspace> result;
    auto it = config.find("workspaces");
    if (it == config.end() || !it->is_array()) return result;
    for (const auto& ws : *it) {
        if (!ws.is_object()) continue;
        Workspace w;
        if (auto* s = string_member(ws, "space")) w.space = *s;
        if (auto* k = string_member(ws, "apiKey")) w.apiKey = *k;
        w.key_unreadable = key_pending(ws);
        if (auto* d = string_member(ws, "domain")) w.domain = *d;
        auto uid = ws.find("userId");
        if (uid != ws.end() && (uid->is_number_integer())) w.userId = uid->get<std::int64_t>();
        result.push_back(std::move(w));
    }
    return result;
}

std::string service_domain(const Workspace& workspace, std::string_view record_domain) {
    if (is_service_domain(workspace.domain)) return workspace.domain;
    if (is_service_domain(record_domain)) return std::string(record_domain);
    return PRIMARY_DOMAIN;
}

std::string service_domain(const std::vector<Workspace>& workspaces, const std::string& space,
                           std::string_view record_domain) {
    const Workspace* found = nullptr;
    for (const auto& w : workspaces)
        if (w.space == space) found = &w;
    return service_domain(found != nullptr ? *found : Workspace{}, record_domain);
}

bool config_bool(const Config& config, const char* key) {
    auto it = config.find(key);
    if (it != config.end() && it->is_boolean()) return it->get<bool>();
    auto def = DEFAULT_CONFIG().find(key);
    return def != DEFAULT_CONFIG().end() && def->is_boolean() && def->get<bool>();
}

std::string config_string(const Config& config, const char* key) {
    if (auto* s = string_member(config, key)) return *s;
    if (auto* s = string_member(DEFAULT_CONFIG(), key)) return *s;
    return {};
}

int config_polling_interval(const Config& config) {
    auto it = config.find("pollingInterval");
    if (it != config.end() && it->is_number_integer()) {
        const auto minutes = it->get<std::int64_t>();
        if (minutes > 0 && minutes <= 24 * 60) return static_cast<int>(minutes);
    }
    return DEFAULT_CONFIG()["pollingInterval"].get<int>();
}

} // namespace kanvio
