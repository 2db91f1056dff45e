/*
 * Prepares the data, keys and home directory that a benchmark runs the program with, and reads
 * from /proc what a running process costs. A scenario in JSON ties the set-up together: one
 * function builds it, and the others turn it into configuration, keyring entries and store rows.
 * HOME changes for the whole process while a home is prepared, so no other thread should use the
 * environment then. The /proc readers need none of this and give zeros or an empty map when the
 * process's entries cannot be read.
 */
#include "user_home.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "core/base/build_settings.hpp"
#include "core/config/config.hpp"
#include "core/config/credential_store.hpp"
#include "core/store/db.hpp"
#include "platform/system_credential_store.hpp"

namespace kanvio::bench {

namespace fs = std::filesystem;

namespace {

std::string utc_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

Json issue(long long id, long long project_id, const std::string& key, int n) {
    return {{"id", id},
            {"projectId", project_id},
            {"issueKey", key + "-" + std::to_string(n)},
            {"summary", "ログイン画面でエラーが表示される件の調査 " + std::to_string(n)},
            {"updated", "now-2h"},
            {"issueType", {{"id", 1}, {"name", "バグ"}}},
            {"status", {{"id", 2}, {"name", "処理中"}}},
            {"updatedUser", {{"id", 2}, {"name", "佐藤 花子"}}},
            {"assignee", {{"id", 1}, {"name", "山田 太郎"}}},
            {"comments", Json::array()}};
}

// Sets HOME for the life of the object: the store and the configuration follow it.
class HomeAt {
public:
    explicit HomeAt(const fs::path& home) {
        // Copied before setenv(), which may make the returned pointer invalid. An empty _old means
        // HOME was not set, and the destructor then unsets it again.
        if (const char* h = std::getenv("HOME")) _old = h;
        ::setenv("HOME", home.c_str(), 1);
    }
    // Runs on an exception too, so a failed set-up does not leave the process on the benchmark's
    // home.
    ~HomeAt() {
        if (_old)
            ::setenv("HOME", _old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    HomeAt(const HomeAt&) = delete;
    HomeAt& operator=(const HomeAt&) = delete;

private:
    std::optional<std::string> _old;
};

} // namespace

Json two_space_scenario(int issues_per_project) {
    Json spaces = Json::array();
    const struct {
        const char* space;
        const char* domain;
        const char* keys[2];
        long long first_project;
    } layout[] = {{"acme", PRIMARY_DOMAIN, {"WEB", "APP"}, 10},
                  {"globex", SECONDARY_DOMAIN, {"OPS", "DOC"}, 20}};
    for (const auto& l : layout) {
        Json projects = Json::array();
        Json issues = Json::array();
        for (int p = 0; p < 2; ++p) {
            const long long pid = l.first_project + p;
            projects.push_back(
                {{"id", pid}, {"projectKey", l.keys[p]}, {"name", std::string(l.keys[p]) + " 改修"}});
            // Ids are the project id times 100000 plus the number: issue 7 of project 11 is
            // 1100007. They stay distinct across projects up to 100000 issues each.
            for (int n = 1; n <= issues_per_project; ++n)
                issues.push_back(issue(pid * 100000 + n, pid, l.keys[p], n));
        }
        spaces.push_back(
            {{"space", l.space},
             {"domain", l.domain},
             {"users",
              {{{"id", 1}, {"name", "山田 太郎"}, {"apiKey", std::string(l.space) + "-bench-key-1"}},
               {{"id", 2}, {"name", "佐藤 花子"}, {"apiKey", std::string(l.space) + "-bench-key-2"}}}},
             {"projects", projects},
             {"issues", issues}});
    }
    return {{"version", APP_VERSION}, {"spaces", spaces}};
}

std::vector<MonitoredProject> monitored_projects(const Json& scenario) {
    std::vector<MonitoredProject> out;
    for (const auto& s : scenario.at("spaces"))
        for (const auto& p : s.at("projects"))
            out.push_back({s.at("space").get<std::string>(), s.at("domain").get<std::string>(),
                           p.at("projectKey").get<std::string>(), p.at("id").get<long long>()});
    return out;
}

void prepare_user_home(const fs::path& home, const Json& scenario, int unread_rows) {
    fs::create_directories(home);
    // Has to stand before the configuration and store calls below, which find their files through
    // HOME. The credential store likewise comes before save_config(), which hands it the keys.
    HomeAt at(home);
    set_credential_store(platform::make_system_credential_store());

    Config config = DEFAULT_CONFIG();
    Json workspaces = Json::array();
    for (const auto& s : scenario.at("spaces"))
        workspaces.push_back({{"space", s.at("space")},
                              {"apiKey", s.at("users").at(0).at("apiKey")},
                              {"userId", 1},
                              {"domain", s.at("domain")}});
    config["workspaces"] = workspaces;
    Json all = Json::array();
    for (const auto& p : monitored_projects(scenario))
        all.push_back({{"id", p.id},
                       {"projectKey", p.key},
                       {"name", p.key + " 改修"},
                       {"space", p.space},
                       {"domain", p.domain}});
    config["all_projects"] = all;
    save_config(config); // the keys go to the keyring, the file keeps none

    db::init_db();
    const std::string now = utc_now();
    for (const auto& p : monitored_projects(scenario)) {
        Json project{{"projectKey", p.key}, {"id", p.id},         {"name", p.key + " 改修"},
                     {"space", p.space},    {"domain", p.domain}, {"notifyTarget", "all"}};
        db::save_project(project);
        db::update_last_sync(p.key, now);
    }
    const auto first = monitored_projects(scenario).front();
    for (int n = 1; n <= unread_rows; ++n) {
        // Numbers from 5001 keep these rows apart from the service's own issues, as long as the
        // project has no more than 5000 of those.
        Json row = issue(900000 + n, first.id, first.key, 5000 + n);
        // The day keeps to 1 to 28, so each stamp is a valid time. Row 1234 gets day 1 + 12 = 13,
        // hour 123 % 24 = 3 and minute 1234 % 60 = 34. The times do not rise steadily with n.
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-%02dT%02d:%02d:00Z", 1 + n / 100 % 28, n / 10 % 24,
                      n % 60);
        row["updated"] = stamp;
        db::save_issue_to_db(first.space, first.key, row, "all", std::nullopt, false, std::nullopt);
    }
    // A row that the store dropped or merged with another would leave a shorter list to measure,
    // so the set-up ends here.
    if (db::get_unread_count() != unread_rows)
        throw std::runtime_error("the store did not take every unread row");
}

void store_keys(const Json& scenario) {
    const auto store = platform::make_system_credential_store();
    for (const auto& s : scenario.at("spaces"))
        store->write(s.at("space").get<std::string>(), s.at("users").at(0).at("apiKey").get<std::string>());
}

void copy_home(const fs::path& from, const fs::path& to) {
    // Whatever is at `to` goes first, since a plain recursive copy fails on files that already
    // exist. `from` must therefore not lie inside `to`.
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

ProcessCost process_cost(int pid) {
    ProcessCost c;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        // sscanf() gives 1 only if the line starts with the field's name and a number follows; the
        // space in the format takes the tab and padding between them. An absent field leaves its
        // figure at 0.
        long v = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &v) == 1) c.rss_kib = v;
        if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &v) == 1) c.hwm_kib = v;
        if (std::sscanf(line.c_str(), "RssAnon: %ld kB", &v) == 1) c.anon_kib = v;
        if (std::sscanf(line.c_str(), "Threads: %ld", &v) == 1) c.threads = static_cast<int>(v);
    }
    std::ifstream rollup(dir + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        long v = 0;
        if (std::sscanf(line.c_str(), "Private_Clean: %ld kB", &v) == 1 ||
            std::sscanf(line.c_str(), "Private_Dirty: %ld kB", &v) == 1)
            c.private_kib += v;
    }
    std::error_code ec;
    // Descriptors can close and the process can end during the count. Through `ec` an error ends
    // the loop with what was counted so far instead of throwing.
    for (auto it = fs::directory_iterator(dir + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++c.fds;
    return c;
}

std::map<std::string, long> resident_by_mapping(int pid) {
    std::map<std::string, long> out;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string name;
    for (std::string line; std::getline(smaps, line);) {
        long v = 0;
        if (std::sscanf(line.c_str(), "Rss: %ld kB", &v) == 1) {
            // A library is usually mapped in several pieces, each with its own Rss line, so they
            // are added up under the name from the last header.
            out[name] += v;
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]"; its other lines
        // start with a field name followed by a colon.
        const auto first_space = line.find(' ');
        // In "7f10-7f20 r-xp" the dash at 4 comes before the space at 9, so it is a header. "Size:
        // 12 kB" has no dash, and npos is larger than the space's position, so the line is
        // skipped.
        if (first_space == std::string::npos || line.find('-') > first_space) continue;
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields >> std::ws, path);
        if (path.empty() || path.rfind("[stack", 0) == 0)
            name = "[anon]";
        else
            name = fs::path(path).filename().string().empty() ? path : fs::path(path).filename().string();
    }
    return out;
}

// Rounds to one decimal: 1536 KiB gives "1.5".
std::string mib(long kib) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(kib) / 1024.0);
    return buf;
}

} // namespace kanvio::bench
