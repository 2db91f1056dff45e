#pragma once
// The per-user folder, config.json, the defaults and the API keys in the credential store.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/build_settings.hpp" // APP_VERSION
#include "core/base/json.hpp"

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
namespace log {
// The program's own log file: kanvio.log in the per-user folder.
std::filesystem::path default_file();
} // namespace log

// Creates CONFIG_DIR when missing and returns the path of velmora.db in it: as a path, and
// as UTF-8 text.
std::filesystem::path db_file_path();
std::string get_db_path();

// The credential store used by load_config/save_config/clear_api_keys. The program sets
// the system one at start-up; unit tests set an in-memory one.
void set_credential_store(std::shared_ptr<CredentialStore> store);
std::shared_ptr<CredentialStore> credential_store();

// When load_config looks up the keys of the workspace records. `Later` leaves each record's
// key pending, so that start-up reads no key before the window shows.
enum class KeyLookup { Now, Later };

// A workspace record whose key is pending holds "apiKey": null in memory (never in the
// file): its key was not looked up yet, or the credential store holds an entry that it
// could not give (a locked keyring). Such a record keeps its stored entry through every
// save, and read_pending_keys tries it again.
//
// load_config refuses a workspace domain that is not one of the build's two service
// domains (ConfigFile error): the API key goes to no other host. It throws a
// CredentialStore error only when no credential store can be reached at all.
Config load_config(KeyLookup keys = KeyLookup::Now);
// Writes the keys it holds, the file, then removes the entries of spaces no longer listed.
// The entry of a listed space is never removed, whatever its key field holds.
void save_config(const Config& config);
void clear_api_keys();

// True when some workspace record's key is pending.
bool has_pending_keys(const Config& config);
// Reads the keys of the pending records: space -> key ("" when the store holds no entry
// for it). Spaces whose entry still cannot be given are left out. Throws a CredentialStore
// error when no credential store can be reached. May block on the keyring's unlock prompt.
std::map<std::string, std::string> read_pending_keys(const Config& config);
// Puts found keys into the records that are still pending; true when any record changed.
bool fill_pending_keys(Config& config, const std::map<std::string, std::string>& keys);

// Whether `domain` is one of the build's two service domains.
bool is_service_domain(std::string_view domain);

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

// The one rule for the service domain that requests and addresses of a record use: the
// domain of its configured workspace, else `record_domain` (what the record itself
// remembers, such as a monitored project's domain), else the primary service domain. Only
// the build's two service domains are ever returned.
std::string service_domain(const Workspace& workspace, std::string_view record_domain = {});
// The same, with the workspace found by space key (the last of several that share it).
std::string service_domain(const std::vector<Workspace>& workspaces, const std::string& space,
                           std::string_view record_domain = {});
bool config_bool(const Config& config, const char* key);
std::string config_string(const Config& config, const char* key);
// pollingInterval in minutes (the default when absent, mistyped or not positive).
int config_polling_interval(const Config& config);

} // namespace kanvio
