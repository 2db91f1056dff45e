// config.json and the API keys. The file is written whole, atomically and one save at a
// time; keys go only to the credential store.
#include "core/config.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "core/credential_store.hpp"
#include "core/error.hpp"
#include "core/os.hpp"
#include "core/path_text.hpp"

namespace kanvio {

namespace {

std::mutex g_store_mutex;
std::shared_ptr<CredentialStore> g_store;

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
    std::filesystem::rename(tmp, target, ec);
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
        return c;
    }();
    return defaults;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lock(g_store_mutex);
    g_store = std::move(store);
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

Config load_config() {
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

    for (const auto& [key, value] : DEFAULT_CONFIG().items())
        if (!config.contains(key)) config[key] = value;

    auto& workspaces = config["workspaces"];
    if (workspaces.is_array()) {
        for (auto& ws : workspaces) {
            if (!ws.is_object() || ws.contains("apiKey")) continue;
            const std::string* space = string_member(ws, "space");
            std::optional<std::string> key;
            if (space != nullptr && !space->empty()) key = require_store().read(*space);
            ws["apiKey"] = key.value_or("");
        }
    }
    return config;
}

void save_config(const Config& config) {
    std::lock_guard lock(g_save_mutex);
    ensure_config_dir();

    // Keys first, then the file, and only then the entries of spaces no longer listed: a
    // save that fails part-way never leaves a listed workspace without its key.
    Config out = config;
    std::set<std::string> kept;
    auto ws_it = out.find("workspaces");
    if (ws_it != out.end() && ws_it->is_array()) {
        CredentialStore* store = nullptr;
        for (auto& ws : *ws_it) {
            if (!ws.is_object()) continue;
            const std::string* space = string_member(ws, "space");
            const std::string* key = string_member(ws, "apiKey");
            if (space != nullptr && key != nullptr && !space->empty() && !key->empty()) {
                if (store == nullptr) store = &require_store();
                store->write(*space, *key);
                kept.insert(*space);
            }
            ws.erase("apiKey");
        }
    }

    write_file_atomically(CONFIG_FILE(), dump_config_text(out));

    auto store = credential_store();
    if (!store) return; // no store at all holds no entry of ours (and no key was to be saved)
    // Every stale entry is tried; the first refusal is reported once all have been tried.
    std::exception_ptr refused;
    for (const auto& space : store->list()) {
        if (kept.count(space) != 0) continue;
        try {
            store->remove(space);
        } catch (const Error&) {
            if (!refused) refused = std::current_exception();
        }
    }
    if (refused) std::rethrow_exception(refused);
}

void clear_api_keys() {
    auto& store = require_store();
    for (const auto& space : store.list()) store.remove(space);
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
        if (auto* d = string_member(ws, "domain")) w.domain = *d;
        auto uid = ws.find("userId");
        if (uid != ws.end() && (uid->is_number_integer())) w.userId = uid->get<std::int64_t>();
        result.push_back(std::move(w));
    }
    return result;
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
