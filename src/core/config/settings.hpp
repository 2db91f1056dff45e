#pragma once
// A typed view of the configuration. Windows read and write settings only through it; it
// changes keys in place, so unknown keys, the key order and the file's bytes stay as they are.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"

namespace kanvio {

enum class NotifyTarget { All, Assigned, Notified };
std::string_view notify_target_text(NotifyTarget t);
// Nothing for a text that is not one of the three values.
std::optional<NotifyTarget> parse_notify_target(std::string_view text);

// The lists sort oldest first only for "updated_asc" and newest first for anything else;
// the settings window shows anything but "updated_desc" as oldest first. `Other` keeps
// that difference visible.
enum class SortOrder { NewestFirst, OldestFirst, Other };

class Settings {
public:
    Settings();
    explicit Settings(Config config);

    // load_config() and save_config() of the whole configuration.
    static Settings load();
    void save() const;

    const Config& config() const { return _config; }

    std::vector<Workspace> workspaces() const;
    // Written as space, apiKey, userId (null when unknown), domain (left out when empty);
    // the file never holds apiKey (save_config puts it into the credential store).
    void set_workspaces(const std::vector<Workspace>& workspaces);

    // The global target; nothing when the file holds another value.
    std::optional<NotifyTarget> notify_target() const;
    void set_notify_target(NotifyTarget t);

    // Minutes, as the file holds them (any positive whole number up to a day); the default
    // for anything else.
    int polling_interval() const;
    void set_polling_interval(int minutes);

    bool desktop_notification() const;
    void set_desktop_notification(bool on);
    bool polling_paused() const;
    void set_polling_paused(bool paused);
    bool unread_memo_mode() const;
    void set_unread_memo_mode(bool on);
    // The doorbell: each space's recent updates asked once a minute (on when the file has no key).
    bool quick_notification() const;
    void set_quick_notification(bool on);

    SortOrder sort_order() const;
    void set_sort_order(SortOrder order); // Other is written as "updated_desc"
    // The text the store's list reads take ("updated_asc" or "updated_desc").
    std::string store_sort_order() const;

    // Every project of every space as found at the last authentication.
    Json all_projects() const;
    void set_all_projects(Json projects);

private:
    Config _config;
};

// The current configuration, shared with the poller's threads. It is replaced whole, so a
// reader sees every key either old or new.
class ConfigHolder {
public:
    explicit ConfigHolder(Config config);
    ConfigPtr get() const;
    Settings settings() const { return Settings(*get()); }
    void replace(Config config);
    // Changes the current configuration as one step: writers from other threads (the keys
    // read before a pass) never undo each other's change. `change` must not block for long.
    // Returns the new configuration.
    ConfigPtr update(const std::function<void(Config&)>& change);

private:
    std::atomic<ConfigPtr> _current;
    std::mutex _writers;
};

} // namespace kanvio
