#pragma once
// The per-user folder, config.json, the defaults and the API keys in the credential store.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/build_settings.hpp" // APP_VERSION
#include "core/json.hpp"

namespace kanvio {

class CredentialStore;

// Config is the in-memory config.json: the default keys plus whatever else the file holds,
// in file order. It is shared between threads as an immutable snapshot.
using Config = Json;
using ConfigPtr = std::shared_ptr<const Config>;

// The defaults, in the order a fresh file lists them.
const Config& DEFAULT_CONFIG();

// Folders and files, derived from the home folder at call time.
std::filesystem::path home_dir();
std::filesystem::path CONFIG_DIR();
std::filesystem::path CONFIG_FILE();

// Creates CONFIG_DIR when missing and returns the path of velmora.db in it: as a path, and
// as UTF-8 text.
std::filesystem::path db_file_path();
std::string get_db_path();

// The credential store used by load_config/save_config/clear_api_keys. The program sets
// the system one at start-up; unit tests set an in-memory one.
void set_credential_store(std::shared_ptr<CredentialStore> store);
std::shared_ptr<CredentialStore> credential_store();

Config load_config();
void save_config(const Config& config);
void clear_api_keys();

// config.json's exact layout: two-space indent, ": ", non-ASCII as itself, "[]" for an empty
// array, no final line break.
std::string dump_config_text(const Config& config);

// One workspace as readers see it. Readers never crash on a value of the wrong type: they
// fall back to that member's default.
struct Workspace {
    std::string space;
    std::string apiKey;
    std::optional<std::int64_t> userId;
    std::string domain;
    // The credential store holds an entry for this space that it could not give (a locked
    // collection, a dismissed prompt): passes skip the space and report KeyUnreadable.
    bool key_unreadable = false;
};

std::vector<Workspace> config_workspaces(const Config& config);
bool config_bool(const Config& config, const char* key);
std::string config_string(const Config& config, const char* key);
// pollingInterval in minutes (the default when absent, mistyped or not positive).
int config_polling_interval(const Config& config);

} // namespace kanvio
