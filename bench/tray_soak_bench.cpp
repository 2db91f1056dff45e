// Memory in the tray: kanvio-dev as users have it (two workspaces, 200 unread cards, the
// service answering) beside the Japanese-line window, the floor
// of startup_bench. Once both show, Kanvio's window is closed to the tray, and for the given
// time passes and doorbell rounds run while the resident set of both is sampled. Reports
// Kanvio's RSS in the tray (the most and the last) and its peak over the run against the
// floor's, then opens the window from the tray icon and reports how long the cards took to
// come back (from the click to the window on the screen). It also counts how often the
// program's threads woke in the tray (context switches of all of them) and the CPU they used.
// Run inside tests/run-headless (X server, keyring, trayer):
//   tests/run-headless build/bench/bench/tray_soak_bench [minutes] [folder of kanvio-dev]
//       [seconds between passes] [seconds between doorbell rounds, 0: the doorbell off]
// An hour (60) is the question it answers; shorter runs say how far the trend goes. With
// the shipped periods (300 60, or 300 0) the wake-ups are those of an idle program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "fake_backlog/fake_backlog.hpp"
#include "support/process.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"
#include "user_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned long main_window(int pid) {
    for (const auto& w : kanvio::test::visible_windows_of(pid))
        if (w.title == "Kanvio" && w.width >= 400) return w.id;
    return 0;
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024;
}

// Every thread's context switches (each time one went to sleep or was put aside) and CPU
// time so far.
struct Activity {
    long long switches = 0;
    double cpu_ms = 0;
};
Activity activity_of(int pid) {
    Activity a;
    std::error_code ec;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (auto it = fs::directory_iterator(tasks, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::ifstream status(it->path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                a.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
        std::ifstream sched(it->path() / "schedstat");
        double ns = 0;
        if (sched >> ns) a.cpu_ms += ns / 1e6;
    }
    return a;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const fs::path bench_dir = fs::absolute(argv[0]).parent_path();
    const fs::path programs = argc > 2 ? fs::absolute(argv[2]) : bench_dir.parent_path();
    const int pass_s = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    const int doorbell_s = argc > 4 ? std::max(0, std::atoi(argv[4])) : 10;
    char tmpl[] = "/tmp/kanvio-tray-soak-XXXXXX";
    const fs::path scratch = ::mkdtemp(tmpl);
    const fs::path home = scratch / "home";
    const fs::path dev_log = scratch / "dev.log";

    kanvio::test::Process trayer("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--height", "28"},
                                 {}, (scratch / "trayer.log").string());
    if (!kanvio::test::wait_until([] { return kanvio::test::tray_owner() != 0; }, 10s)) {
        std::fprintf(stderr, "tray_soak_bench: trayer gave no notification area\n");
        return 1;
    }

    auto scenario = kanvio::bench::two_space_scenario(10);
    kanvio::bench::prepare_user_home(home, scenario, 200);
    ::setenv("HOME", home.c_str(), 1);
    kanvio::bench::store_keys(scenario);
    if (doorbell_s == 0) {
        kanvio::Json config;
        std::ifstream(kanvio::CONFIG_FILE()) >> config;
        config["enableQuickNotification"] = false;
        std::ofstream(kanvio::CONFIG_FILE()) << config.dump(2);
    }
    // Not in live mode: its comments on this scenario's issues stop the fake service (a
    // project it cannot find); the passes and rounds still ask and read every answer.
    kanvio::fake::FakeBacklog fake(scenario);
    fake.start();

    const std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "xcb"}};
    kanvio::test::Process floor((bench_dir / "japanese_window").string(), {}, env,
                                (scratch / "jp.log").string());
    std::vector<std::string> args{"--connect-to",       fake.connect_to(),
                                  "--ca-file",          fake.ca_file(),
                                  "--sound-log",        (scratch / "sound.log").string(),
                                  "--poll-interval-ms", std::to_string(pass_s * 1000)};
    if (doorbell_s > 0) args.insert(args.end(), {"--doorbell-ms", std::to_string(doorbell_s * 1000)});
    kanvio::test::Process dev((programs / "kanvio-dev").string(), args, env, dev_log.string());
    unsigned long window = 0;
    if (!kanvio::test::wait_until([&] { return (window = main_window(dev.pid())) != 0; }, 60s) ||
        !kanvio::test::wait_until([&] { return kanvio::test::tray_icon_of(dev.pid()) != 0; }, 30s) ||
        !kanvio::test::wait_until([&] { return main_window(floor.pid()) != 0; }, 30s)) {
        std::fprintf(stderr, "tray_soak_bench: no main window or tray icon\n");
        return 1;
    }
    std::this_thread::sleep_for(3s); // the first pass and the rest of the list
    const long kanvio_shown = kanvio::bench::process_cost(dev.pid()).rss_kib;
    const long floor_shown = kanvio::bench::process_cost(floor.pid()).rss_kib;

    kanvio::test::request_close(window);
    if (!kanvio::test::wait_until([&] { return main_window(dev.pid()) == 0; }, 10s)) {
        std::fprintf(stderr, "tray_soak_bench: the window did not go to the tray\n");
        return 1;
    }
    std::this_thread::sleep_for(2s); // the release itself is not idling
    const Activity idle_from = activity_of(dev.pid());
    const auto started = std::chrono::steady_clock::now();
    const auto length = std::chrono::duration<double, std::ratio<60>>(minutes);
    long most = 0, last = 0, floor_most = 0;
    kanvio::bench::ProcessCost kanvio_end, floor_end;
    std::vector<std::pair<double, long>> trend; // minutes, Kanvio's RSS
    while (std::chrono::steady_clock::now() - started < length) {
        std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(5s, length));
        if (!dev.running()) {
            std::fprintf(stderr, "tray_soak_bench: kanvio-dev ended in the tray (status %d)\n",
                         dev.wait(0ms).value_or(-1));
            return 1;
        }
        // The first seconds after closing are the release itself.
        const double at =
            std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - started).count();
        kanvio_end = kanvio::bench::process_cost(dev.pid());
        floor_end = kanvio::bench::process_cost(floor.pid());
        last = kanvio_end.rss_kib;
        if (at * 60 >= 5) most = std::max(most, last);
        floor_most = std::max(floor_most, floor_end.rss_kib);
        if (trend.empty() || at - trend.back().first >= minutes / 6) trend.emplace_back(at, last);
    }
    const Activity idle_to = activity_of(dev.pid());
    const double idle_minutes =
        std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - started).count();
    const auto kanvio_maps = kanvio::bench::resident_by_mapping(dev.pid());
    const auto floor_maps = kanvio::bench::resident_by_mapping(floor.pid());
    const long kanvio_peak = kanvio::bench::process_cost(dev.pid()).hwm_kib;
    const long floor_peak = kanvio::bench::process_cost(floor.pid()).hwm_kib;

    // Back from the tray: a click on the icon, until the window is on the screen again.
    const auto clicked = std::chrono::steady_clock::now();
    kanvio::test::click(kanvio::test::tray_icon_of(dev.pid()), 1);
    const bool back = kanvio::test::wait_until([&] { return main_window(dev.pid()) != 0; }, 10s);
    const double rebuild_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
    std::size_t passes = 0, doorbells = 0;
    for (const auto& r : fake.requests()) {
        if (r.path == "/api/v2/issues") ++passes;
        if (r.path == "/api/v2/space/activities") ++doorbells;
    }
    fake.stop();

    const std::string doorbell =
        doorbell_s > 0 ? "a doorbell round every " + std::to_string(doorbell_s) + " s" : "the doorbell off";
    std::printf("tray soak: %.1f minutes in the tray, a pass every %d s, %s\n", minutes, pass_s,
                doorbell.c_str());
    std::printf("  issue-list requests %zu, doorbell requests %zu\n", passes, doorbells);
    std::printf("  in the tray, per minute: %.1f context switches (all threads), %.2f ms CPU\n",
                static_cast<double>(idle_to.switches - idle_from.switches) / idle_minutes,
                (idle_to.cpu_ms - idle_from.cpu_ms) / idle_minutes);
    std::printf("  %-34s %10s %10s %8s\n", "", "kanvio MiB", "floor MiB", "ratio");
    const auto row = [](const char* what, long k, long f) {
        std::printf("  %-34s %10.1f %10.1f %8.2f\n", what, mib(k), mib(f),
                    f > 0 ? static_cast<double>(k) / static_cast<double>(f) : 0.0);
    };
    row("RSS with the window shown", kanvio_shown, floor_shown);
    row("RSS in the tray, the most", most, floor_most);
    row("RSS in the tray, at the end", last, floor_most);
    row("peak RSS over the run", kanvio_peak, floor_peak);
    // RSS counts every mapped page of the libraries, shared with other programs or not; these
    // two count what is the process's own.
    row("private (clean + dirty), at the end", kanvio_end.private_kib, floor_end.private_kib);
    row("anonymous (heap, stacks), at the end", kanvio_end.anon_kib, floor_end.anon_kib);
    // Where the difference lies: the mappings whose resident share differs most between
    // the two at the end of the stay in the tray.
    std::vector<std::pair<long, std::string>> differences;
    for (const auto& [name, kib] : kanvio_maps) {
        const auto f = floor_maps.find(name);
        differences.emplace_back(kib - (f == floor_maps.end() ? 0 : f->second), name);
    }
    for (const auto& [name, kib] : floor_maps)
        if (!kanvio_maps.contains(name)) differences.emplace_back(-kib, name);
    std::sort(differences.begin(), differences.end(), std::greater<>());
    std::printf("  in the tray, resident by mapping (the largest differences):\n");
    std::printf("    %-40s %10s %10s\n", "", "kanvio KiB", "floor KiB");
    long rest = 0;
    for (std::size_t i = 0; i < differences.size(); ++i) {
        const auto& [diff, name] = differences[i];
        if (i >= 20) {
            rest += diff;
            continue;
        }
        const auto k = kanvio_maps.find(name);
        const auto f = floor_maps.find(name);
        std::printf("    %-40s %10ld %10ld\n", name.c_str(), k == kanvio_maps.end() ? 0L : k->second,
                    f == floor_maps.end() ? 0L : f->second);
    }
    std::printf("    %-40s %+10ld\n", "the rest, difference", rest);
    std::printf("  Kanvio's RSS in the tray over time:");
    for (const auto& [at, kib] : trend)
        std::printf(" %.1f min %.1f MiB;", at, mib(kib));
    std::printf("\n  window back from the tray: %s in %.0f ms (click to the window on the screen)\n",
                back ? "shown" : "NOT shown", rebuild_ms);
    fs::remove_all(scratch);
    return back ? 0 : 1;
}
