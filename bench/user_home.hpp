#pragma once
// What the start-up and soak benchmarks share: a service and a home as a user has them
// (two workspaces with their keys in the session's keyring, monitored projects, unread
// cards in the store), and what a running process costs (/proc).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kanvio::bench {

using Json = nlohmann::ordered_json;

// Two spaces, "acme" on the primary and "globex" on the secondary domain, each with user 1
// and two projects of `issues_per_project` issues, all last updated two hours ago, so a
// pass after a sync mark of now finds nothing new.
Json two_space_scenario(int issues_per_project);

// Project keys of the scenario, with their space: what the home monitors.
struct MonitoredProject {
    std::string space;
    std::string domain;
    std::string key;
    long long id = 0;
};
std::vector<MonitoredProject> monitored_projects(const Json& scenario);

// Writes config.json (the scenario's workspaces and projects, notifications on), puts the
// keys in the system credential store (the Secret Service of the session), creates the
// store with the monitored projects synced now and `unread_rows` unread cards of the first
// project. Works on HOME = `home` for its duration.
void prepare_user_home(const std::filesystem::path& home, const Json& scenario, int unread_rows);

// Puts the scenario's keys (user 1 of each space) in the system credential store again: a
// start from a home without these workspaces removes the entries of spaces it does not list.
void store_keys(const Json& scenario);

// The same home again for a fresh run: a copy of `from` at `to` (replaced).
void copy_home(const std::filesystem::path& from, const std::filesystem::path& to);

struct ProcessCost {
    long rss_kib = 0;     // VmRSS
    long hwm_kib = 0;     // VmHWM, the peak so far
    long private_kib = 0; // Private_Clean + Private_Dirty of smaps_rollup
    // RssAnon: heap and other anonymous memory. Unlike the private figure it does not drop
    // when another process starts mapping the same libraries.
    long anon_kib = 0;
    int fds = 0;
    int threads = 0;
};
ProcessCost process_cost(int pid);

// The resident set by what is mapped (/proc/PID/smaps): a library's or font's file name,
// "[heap]", "[anon]" for anonymous mappings and stacks, and so on; KiB each.
std::map<std::string, long> resident_by_mapping(int pid);

std::string mib(long kib);

} // namespace kanvio::bench
