#include "core/config/settings.hpp"

#include <array>
#include <utility>

namespace kanvio {

namespace {

constexpr std::array<std::pair<NotifyTarget, std::string_view>, 3> TARGETS{{
    {NotifyTarget::All, "all"},
    {NotifyTarget::Assigned, "assigned"},
    {NotifyTarget::Notified, "notified"},
}};

constexpr const char* SORT_DESC = "updated_desc";
constexpr const char* SORT_ASC = "updated_asc";

} // namespace

std::string_view notify_target_text(NotifyTarget t) {
    for (const auto& [value, text] : TARGETS)
        if (value == t) return text;
    return "all";
}

std::optional<NotifyTarget> parse_notify_target(std::string_view text) {
    for (const auto& [value, name] : TARGETS)
        if (name == text) return value;
    return std::nullopt;
}

Settings::Settings() : _config(DEFAULT_CONFIG()) {}
Settings::Settings(Config config) : _config(std::move(config)) {}

Settings Settings::load() { return Settings(load_config()); }
void Settings::save() const { save_config(_config); }

std::vector<Workspace> Settings::workspaces() const { return config_workspaces(_config); }

void Settings::set_workspaces(const std::vector<Workspace>& workspaces) {
    Json list = Json::array();
    for (const Workspace& w : workspaces) {
        Json record = Json::object();
        record["space"] = w.space;
        // A key still to be read stays pending, so the save keeps its stored entry.
        record["apiKey"] = w.key_unreadable && w.apiKey.empty() ? Json(nullptr) : Json(w.apiKey);
        record["userId"] = w.userId ? Json(*w.userId) : Json(nullptr);
        if (!w.domain.empty()) record["domain"] = w.domain;
        list.push_back(std::move(record));
    }
    _config["workspaces"] = std::move(list);
}

std::optional<NotifyTarget> Settings::notify_target() const {
    const auto it = _config.find("notifyTarget");
    if (it == _config.end() || !it->is_string()) return std::nullopt;
    return parse_notify_target(it->get_ref<const std::string&>());
}

void Settings::set_notify_target(NotifyTarget t) { _config["notifyTarget"] = std::string(notify_target_text(t)); }

int Settings::polling_interval() const { return config_polling_interval(_config); }
void Settings::set_polling_interval(int minutes) { _config["pollingInterval"] = minutes; }

bool Settings::desktop_notification() const { return config_bool(_config, "enableDesktopNotification"); }
void Settings::set_desktop_notification(bool on) { _config["enableDesktopNotification"] = on; }
bool Settings::polling_paused() const { return config_bool(_config, "isPollingPaused"); }
void Settings::set_polling_paused(bool paused) { _config["isPollingPaused"] = paused; }
bool Settings::unread_memo_mode() const { return config_bool(_config, "unreadMemoMode"); }
void Settings::set_unread_memo_mode(bool on) { _config["unreadMemoMode"] = on; }
bool Settings::quick_notification() const { return config_bool(_config, "enableQuickNotification"); }
void Settings::set_quick_notification(bool on) { _config["enableQuickNotification"] = on; }

SortOrder Settings::sort_order() const {
    const auto it = _config.find("issueSortOrder");
    if (it != _config.end() && it->is_string()) {
        if (*it == SORT_DESC) return SortOrder::NewestFirst;
        if (*it == SORT_ASC) return SortOrder::OldestFirst;
        return SortOrder::Other;
    }
    // A missing key reads as its default; a value of another type is "another value".
    return it == _config.end() ? SortOrder::NewestFirst : SortOrder::Other;
}

void Settings::set_sort_order(SortOrder order) {
    _config["issueSortOrder"] = order == SortOrder::OldestFirst ? SORT_ASC : SORT_DESC;
}

std::string Settings::store_sort_order() const {
    return sort_order() == SortOrder::OldestFirst ? SORT_ASC : SORT_DESC;
}

Json Settings::all_projects() const {
    const auto it = _config.find("all_projects");
    return it != _config.end() && it->is_array() ? *it : Json::array();
}

void Settings::set_all_projects(Json projects) { _config["all_projects"] = std::move(projects); }

ConfigHolder::ConfigHolder(Config config) : _current(std::make_shared<const Config>(std::move(config))) {}
ConfigPtr ConfigHolder::get() const { return _current.load(); }
void ConfigHolder::replace(Config config) {
    std::lock_guard lock(_writers);
    _current.store(std::make_shared<const Config>(std::move(config)));
}

ConfigPtr ConfigHolder::update(const std::function<void(Config&)>& change) {
    std::lock_guard lock(_writers);
    Config next = *_current.load();
    change(next);
    auto ptr = std::make_shared<const Config>(std::move(next));
    _current.store(ptr);
    return ptr;
}

} // namespace kanvio
