// Memory and handles over a long run: kanvio-dev against the fake service's live mode (an
// issue gets a comment every second), passes every 100 ms instead of minutes
// (--poll-interval-ms), and a user at work along the way: new issues arrive, cards are
// opened (read) as often as it takes to hold the unread count where it began, pinned and
// unpinned, the tabs switched and "今すぐ確認" pressed, so that both samples see lists of
// about the same length. Reports
// the process's RSS, private memory, open descriptors and threads at pass 100 and at the
// last pass (see settled_cost); the goal is RSS at the last pass within 2 MiB of pass
// 100, descriptors and threads equal. It quits through the tray menu, so a sanitizer build reports its leaks.
// Run inside tests/run-headless (X server, keyring, trayer):
//   tests/run-headless build/bench/bench/soak_bench [passes] [folder of kanvio-dev]
// e.g. build/asan for the AddressSanitizer build (its report is searched for leaks).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/db.hpp"
#include "fake_backlog/fake_backlog.hpp"
#include "support/process.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"
#include "user_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kanvio::bench::ProcessCost;

// Points of the main window (540 x 720, nothing scrolled) that the user clicks.
struct Spot {
    int x, y;
};
constexpr Spot CHECK_NOW{438, 26};
constexpr Spot TAB_UNREAD{60, 111};
constexpr Spot TAB_PINNED{160, 111};
constexpr Spot FIRST_CARD_TITLE{150, 192};
constexpr Spot FIRST_CARD_PIN{470, 160};

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int lines_of(const fs::path& p) {
    const std::string t = text_of(p);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
}

unsigned long main_window(int pid) {
    for (const auto& w : kanvio::test::visible_windows_of(pid))
        if (w.title == "Kanvio" && w.width >= 400) return w.id;
    return 0;
}

// What each open descriptor of the process is, sockets named by kind and peer (from the
// process's view of /proc/net), so that a difference between the samples can be told.
std::multiset<std::string> descriptors_of(int pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::map<std::string, std::string> sockets; // inode → what it is
    for (const char* table : {"tcp", "tcp6", "udp", "unix"}) {
        std::ifstream in(dir + "/net/" + table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
            if (std::string(table) == "unix") {
                if (f.size() >= 7)
                    sockets[f[6]] = "unix " + (f.size() >= 8 ? f[7] : std::string("(unnamed)"));
            } else if (f.size() >= 10) {
                sockets[f[9]] = std::string(table) + " to " + f[2];
            }
        }
    }
    std::multiset<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string target = fs::read_symlink(it->path(), ec).string();
        if (ec) continue;
        if (target.rfind("socket:[", 0) == 0) {
            const auto found = sockets.find(target.substr(8, target.size() - 9));
            target = found != sockets.end() ? found->second : "socket";
        }
        out.insert(target);
    }
    return out;
}

// Passes follow each other closely, so at any instant a transfer may hold a socket or a
// triggered pass a thread: over two seconds, the median memory and the fewest descriptors
// and threads (a leak raises that floor too).
ProcessCost settled_cost(int pid, std::multiset<std::string>& fewest_descriptors) {
    std::vector<ProcessCost> samples;
    for (int i = 0; i < 20; ++i) {
        samples.push_back(kanvio::bench::process_cost(pid));
        auto descriptors = descriptors_of(pid);
        if (i == 0 || descriptors.size() < fewest_descriptors.size())
            fewest_descriptors = std::move(descriptors);
        std::this_thread::sleep_for(100ms);
    }
    auto median = [&](long ProcessCost::*field) {
        std::vector<long> v;
        for (const auto& s : samples)
            v.push_back(s.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    ProcessCost c;
    c.rss_kib = median(&ProcessCost::rss_kib);
    c.private_kib = median(&ProcessCost::private_kib);
    c.anon_kib = median(&ProcessCost::anon_kib);
    c.hwm_kib = samples.back().hwm_kib;
    for (const auto& s : samples) {
        c.fds = c.fds == 0 ? s.fds : std::min(c.fds, s.fds);
        c.threads = c.threads == 0 ? s.threads : std::min(c.threads, s.threads);
    }
    return c;
}

struct Row {
    int pass = 0;
    ProcessCost cost;
    long long unread = 0;
    std::multiset<std::string> descriptors;
};

// The descriptors `a` has beyond `b`.
std::vector<std::string> beyond(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
    const fs::path bench_dir = fs::absolute(argv[0]).parent_path();
    const fs::path programs = argc > 2 ? fs::absolute(argv[2]) : bench_dir.parent_path();
    char tmpl[] = "/tmp/kanvio-soak-XXXXXX";
    const fs::path scratch = ::mkdtemp(tmpl);
    const fs::path home = scratch / "home";
    const fs::path open_log = scratch / "open.log";
    const fs::path dev_log = scratch / "dev.log";

    kanvio::test::Process trayer("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--height", "28"},
                                 {}, (scratch / "trayer.log").string());
    if (!kanvio::test::wait_until([] { return kanvio::test::tray_owner() != 0; }, 10s)) {
        std::fprintf(stderr, "soak_bench: trayer gave no notification area\n");
        return 1;
    }

    auto scenario = kanvio::bench::two_space_scenario(10);
    kanvio::bench::prepare_user_home(home, scenario, 200);
    ::setenv("HOME", home.c_str(), 1); // the store this process reads is the program's
    kanvio::fake::Options options;
    options.live = true;
    // Every second: each new comment costs the pass a fetch and a pacing pause, so a faster
    // service would stretch every pass and slow the run, not load the program more.
    options.live_interval_ms = 1000;
    kanvio::fake::FakeBacklog fake(scenario, options);
    fake.start();

    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "xcb"}};
    const fs::path supp = fs::path(KANVIO_SOURCE_DIR) / "tests/sanitizer/lsan.supp";
    env["LSAN_OPTIONS"] = "suppressions=" + supp.string() + ":print_suppressions=0";
    kanvio::test::Process dev((programs / "kanvio-dev").string(),
                              {"--connect-to", fake.connect_to(), "--ca-file", fake.ca_file(), "--open-log",
                               open_log.string(), "--sound-log", (scratch / "sound.log").string(),
                               "--poll-interval-ms", "100"},
                              env, dev_log.string());
    unsigned long window = 0;
    if (!kanvio::test::wait_until([&] { return (window = main_window(dev.pid())) != 0; }, 60s) ||
        !kanvio::test::wait_until([&] { return kanvio::test::tray_icon_of(dev.pid()) != 0; }, 30s)) {
        std::fprintf(stderr, "soak_bench: no main window or tray icon\n%s", text_of(dev_log).c_str());
        return 1;
    }
    auto click = [&](Spot s) { kanvio::test::click_at(window, s.x, s.y, 1); };

    // A pass asks for the issues of every monitored project once: count the first one's.
    const std::regex first_project("(^|&)projectId(%5B%5D|\\[\\])=10(&|$)");
    std::mt19937 rng(4711);
    long long next_issue = 5000000;
    int pass = 0, reads_clicked = 0, pins_clicked = 0, unpins_clicked = 0, checks = 0, new_issues = 0;
    std::vector<Row> rows;
    // The user reads what arrives: the unread count is held where it began.
    const long long unread_target = kanvio::db::get_unread_count();
    const auto started = std::chrono::steady_clock::now();
    while (pass < passes) {
        if (!dev.running()) {
            const auto status = dev.wait(0ms);
            std::fprintf(stderr, "soak_bench: kanvio-dev ended at pass %d with status %d\n%s", pass,
                         status.value_or(-1), text_of(dev_log).c_str());
            return 1;
        }
        int seen = 0;
        for (const auto& r : fake.requests())
            if (r.host.rfind("acme.", 0) == 0 && r.path == "/api/v2/issues" &&
                std::regex_search(r.query, first_project))
                ++seen;
        if (seen > 0) fake.reset_counters();
        for (int k = 0; k < seen && pass < passes; ++k) {
            ++pass;
            if (pass % 5 == 0) { // a colleague files a new issue
                const auto projects = kanvio::bench::monitored_projects(scenario);
                const auto& p = projects[rng() % projects.size()];
                const long long id = ++next_issue;
                fake.update([&](kanvio::fake::Json& s) {
                    for (auto& space : s["spaces"])
                        if (space["space"] == p.space)
                            space["issues"].push_back({{"id", id},
                                                       {"projectId", p.id},
                                                       {"issueKey", p.key + "-" + std::to_string(id)},
                                                       {"summary", "新しい課題 " + std::to_string(id)},
                                                       {"updated", kanvio::fake::now_text()},
                                                       {"issueType", {{"id", 1}, {"name", "タスク"}}},
                                                       {"status", {{"id", 1}, {"name", "未対応"}}},
                                                       {"updatedUser", {{"id", 2}, {"name", "佐藤 花子"}}},
                                                       {"assignee", nullptr},
                                                       {"comments", kanvio::fake::Json::array()}});
                });
                ++new_issues;
            }
            // Opens the newest card (read), up to three a pass, each after the list's refresh.
            for (long long excess = kanvio::db::get_unread_count() - unread_target, i = 0;
                 i < std::min(excess, 3LL); ++i) {
                click(FIRST_CARD_TITLE);
                ++reads_clicked;
                std::this_thread::sleep_for(200ms);
            }
            if (pass % 10 == 2) {
                click(FIRST_CARD_PIN);
                ++pins_clicked;
            } else if (pass % 10 == 6) { // unpins on the pinned tab, then back
                click(TAB_PINNED);
                std::this_thread::sleep_for(150ms);
                click(FIRST_CARD_PIN);
                std::this_thread::sleep_for(150ms);
                click(TAB_UNREAD);
                ++unpins_clicked;
            } else if (pass % 25 == 0) {
                click(CHECK_NOW);
                ++checks;
            }
            if (pass % 50 == 0)
                std::fprintf(
                    stderr, "soak_bench: pass %d after %.0f s\n", pass,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            if (pass == 100 || pass == passes) {
                Row row;
                row.pass = pass;
                row.cost = settled_cost(dev.pid(), row.descriptors);
                row.unread = kanvio::db::get_unread_count();
                rows.push_back(std::move(row));
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
    const auto pinned_now = kanvio::db::get_pinned_issues().size();

    // "終了", three steps down the icon menu, ends the program normally.
    std::this_thread::sleep_for(600ms);
    kanvio::test::click(kanvio::test::tray_icon_of(dev.pid()), 3);
    kanvio::test::wait_until([&] { return kanvio::test::popup_of(dev.pid()) != 0; }, 10s);
    kanvio::test::press_keys({"Down", "Down", "Down", "Return"});
    const auto status = dev.wait(120s);
    fake.stop();
    const std::string log = text_of(dev_log);
    const bool leak_report = log.find("LeakSanitizer") != std::string::npos;
    const bool asan_report = log.find("ERROR: AddressSanitizer") != std::string::npos;

    std::printf("soak: %d passes in %.1f min, kanvio-dev from %s\n", passes, minutes, programs.c_str());
    std::printf("  along the way: %d new issues, %d cards opened (%d addresses opened), %d pins, %d unpins, "
                "%d checks now; %zu pinned at the end\n",
                new_issues, reads_clicked, lines_of(open_log), pins_clicked, unpins_clicked, checks,
                pinned_now);
    std::printf("  %6s %9s %12s %9s %6s %8s %7s\n", "pass", "RSS MiB", "private MiB", "anon MiB", "fds",
                "threads", "unread");
    for (const auto& r : rows)
        std::printf("  %6d %9s %12s %9s %6d %8d %7lld\n", r.pass, kanvio::bench::mib(r.cost.rss_kib).c_str(),
                    kanvio::bench::mib(r.cost.private_kib).c_str(),
                    kanvio::bench::mib(r.cost.anon_kib).c_str(), r.cost.fds, r.cost.threads, r.unread);
    bool ok = rows.size() == 2;
    if (ok) {
        const long grew = rows[1].cost.rss_kib - rows[0].cost.rss_kib;
        const bool rss_ok = grew <= 2 * 1024;
        const bool fds_ok = rows[1].cost.fds == rows[0].cost.fds;
        const bool threads_ok = rows[1].cost.threads == rows[0].cost.threads;
        std::printf("  RSS %+.1f MiB (goal at most +2.0): %s; descriptors %s; threads %s\n", grew / 1024.0,
                    rss_ok ? "met" : "MISSED", fds_ok ? "equal" : "DIFFER", threads_ok ? "equal" : "DIFFER");
        ok = rss_ok && fds_ok && threads_ok;
        if (!fds_ok) {
            for (const auto& d : beyond(rows[0].descriptors, rows[1].descriptors))
                std::printf("    only at pass %d: %s\n", rows[0].pass, d.c_str());
            for (const auto& d : beyond(rows[1].descriptors, rows[0].descriptors))
                std::printf("    only at pass %d: %s\n", rows[1].pass, d.c_str());
        }
    }
    std::printf("  exit: %s; sanitizer reports: %s\n",
                status ? ("status " + std::to_string(*status)).c_str() : "did not end",
                leak_report || asan_report ? "YES (see below)" : "none");
    if (leak_report || asan_report) std::printf("%s\n", log.c_str());
    if (ok && !leak_report && !asan_report && status == 0)
        fs::remove_all(scratch);
    else
        std::printf("  files kept in %s\n", scratch.c_str());
    return ok && !leak_report && !asan_report && status == 0 ? 0 : 1;
}
