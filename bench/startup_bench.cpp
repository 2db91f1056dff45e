// Start-up time to the first shown window and peak RSS: Kanvio beside two floors, medians
// of runs made side by side (each round runs every program once, in turn).
//   empty window       a bare Qt window (bare_window.cpp)
//   Japanese line      the same window showing one line of Japanese in the theme's font, the
//                      least a Japanese window pays for its fonts (japanese_window.cpp)
//   kanvio, empty home an ordinary start with nothing set up
//   kanvio, set up     a start as users have it: two workspaces with their keys in the
//                      keyring, 200 unread cards in the store, the service answering
//                      (kanvio-dev pointed at the fake service)
// Run inside tests/run-headless (it needs an X server and the session's keyring):
//   tests/run-headless build/bench/bench/startup_bench [runs] [folder of kanvio and kanvio-dev]
// When trayer is installed the runs have a notification area, as a desktop does.
//
// Then the start-up profile: every program marks the steps of its start in a file named by
// KANVIO_STARTUP_TRACE (app/startup_trace.hpp), and the table gives, per step, medians of when
// it ended (from the fork, so the first step holds the dynamic loading), its own time and CPU,
// what it added to the heap, and the resident set then. A change that makes the start dearer
// shows in the step that grew.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_backlog/fake_backlog.hpp"
#include "support/process.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"
#include "user_home.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Sample {
    double ms = 0;
    double cpu_ms =
        0; // CPU time of all its threads up to the window: what load on the machine barely changes
    long first_window_hwm_kib = 0; // peak RSS up to the moment the window showed: the start's own cost
    long rss_kib = 0;              // peak RSS over the whole run, with what starts after the first paint
    long private_kib = 0; // private (clean + dirty) memory once settled: what this process alone costs
};

// One line of a start-up trace, made relative to the fork.
struct Mark {
    std::string step;
    double at_ms = 0;
    double cpu_ms = 0;
    double heap_kib = 0;
    double rss_kib = 0;
};
using Trace = std::vector<Mark>;

struct Program {
    std::string name;
    std::string exe;
    std::vector<std::string> args;
    std::function<std::string()> home; // the HOME of the next run
    std::vector<Sample> samples;
    std::vector<Trace> traces;
};

// The marks of one run, in the order written; a step marked again later (a second pass) is
// left out: the profile is of the start.
Trace read_trace(const fs::path& file, std::chrono::steady_clock::time_point forked) {
    const double t0_ns = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(forked.time_since_epoch()).count());
    Trace trace;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Mark m;
        double wall_ns = 0;
        double cpu_ns = 0;
        double heap_bytes = 0;
        if (!(fields >> m.step >> wall_ns >> cpu_ns >> heap_bytes >> m.rss_kib)) continue;
        if (std::any_of(trace.begin(), trace.end(), [&m](const Mark& k) { return k.step == m.step; }))
            continue;
        m.at_ms = (wall_ns - t0_ns) / 1e6;
        m.cpu_ms = cpu_ns / 1e6;
        m.heap_kib = heap_bytes / 1024;
        trace.push_back(m);
    }
    return trace;
}

// The environment of the child, made before fork: after fork only exec is safe while the
// fake service's threads run.
std::vector<std::string> child_environment(const std::string& home, const fs::path& trace) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        if (kv.rfind("HOME=", 0) == 0 || kv.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            kv.rfind("KANVIO_STARTUP_TRACE=", 0) == 0)
            continue;
        env.push_back(kv);
    }
    env.push_back("HOME=" + home);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("KANVIO_STARTUP_TRACE=" + trace.string());
    return env;
}

// The program's main window: shown, titled, and as wide as the windows measured here (a
// tray icon or a message box is not it).
bool main_window_shown(pid_t pid, std::vector<kanvio::test::XWindowInfo>& out) {
    out.clear();
    for (const auto& w : kanvio::test::visible_windows_of(pid))
        if (w.title == "Kanvio" && w.width >= 400) out.push_back(w);
    return !out.empty();
}

// The time on a CPU of every thread of the process so far (the first field of schedstat, ns).
double cpu_ms_of(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (auto it = fs::directory_iterator(tasks, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::FILE* f = std::fopen((it->path() / "schedstat").c_str(), "r");
        if (f == nullptr) continue;
        unsigned long long run = 0;
        if (std::fscanf(f, "%llu", &run) == 1) ns += static_cast<double>(run);
        std::fclose(f);
    }
    return ns / 1e6;
}

Sample run_once(const Program& p, const fs::path& trace, Trace* marks = nullptr) {
    fs::remove(trace);
    const std::vector<std::string> env = child_environment(p.home(), trace);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(p.exe.c_str())};
    for (const auto& a : p.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // What preparing the home set going (the keyring daemon storing the keys it was given,
    // the previous program's end) settles before the clock starts: on a machine with few
    // cores it would otherwise be timed as this program's start.
    std::this_thread::sleep_for(250ms);

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Sample s;
    std::vector<kanvio::test::XWindowInfo> ws;
    int status = 0;
    rusage ru{};
    while (!main_window_shown(pid, ws)) {
        if (::wait4(pid, &status, WNOHANG, &ru) == pid) {
            std::fprintf(stderr, "%s ended before showing its window (status %d)\n", p.name.c_str(), status);
            return s;
        }
        std::this_thread::sleep_for(1ms);
        if (std::chrono::steady_clock::now() - t0 > 20s) {
            std::fprintf(stderr, "%s showed no window within 20 s\n", p.name.c_str());
            break;
        }
    }
    s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.first_window_hwm_kib = kanvio::bench::process_cost(pid).hwm_kib;
    s.cpu_ms = cpu_ms_of(pid);
    // Let it settle (what starts after the first paint runs now), then close it as a window
    // manager would; with a tray the window only hides, so the process is ended after a while.
    std::this_thread::sleep_for(300ms);
    s.private_kib = kanvio::bench::process_cost(pid).private_kib;
    for (const auto& w : ws)
        kanvio::test::request_close(w.id);
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (::wait4(pid, &status, WNOHANG, &ru) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &ru);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    s.rss_kib = ru.ru_maxrss;
    if (marks != nullptr) *marks = read_trace(trace, t0);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double median_of(const Program& p, double Sample::*field) {
    std::vector<double> v;
    for (const auto& s : p.samples)
        v.push_back(s.*field);
    return median(v);
}
double median_of(const Program& p, long Sample::*field) {
    std::vector<double> v;
    for (const auto& s : p.samples)
        v.push_back(static_cast<double>(s.*field));
    return median(v);
}

// The profile of each program: per step, medians over the runs of when it ended, its own
// share of the time and of the CPU, what it added to the heap, and the resident set then.
void print_profile(const std::vector<Program>& all) {
    std::printf("\nstart-up profile, medians (ms from the fork; the first step includes exec and the dynamic "
                "loading)\n");
    for (const auto& p : all) {
        if (p.traces.empty() || p.traces.front().empty()) continue;
        std::printf("  %s\n", p.name.c_str());
        std::printf("    %-28s %8s %8s %8s %10s %8s\n", "step", "at ms", "step ms", "CPU ms", "heap +KiB",
                    "RSS MiB");
        for (std::size_t k = 0; k < p.traces.front().size(); ++k) {
            const std::string& step = p.traces.front()[k].step;
            std::vector<double> at, took, cpu, heap, rss;
            for (const Trace& t : p.traces) {
                const auto it =
                    std::find_if(t.begin(), t.end(), [&step](const Mark& m) { return m.step == step; });
                if (it == t.end()) continue;
                const Mark* before = it == t.begin() ? nullptr : &*(it - 1);
                at.push_back(it->at_ms);
                took.push_back(it->at_ms - (before ? before->at_ms : 0));
                cpu.push_back(it->cpu_ms - (before ? before->cpu_ms : 0));
                heap.push_back(it->heap_kib - (before ? before->heap_kib : 0));
                rss.push_back(it->rss_kib / 1024);
            }
            std::printf("    %-28s %8.1f %8.1f %8.1f %10.0f %8.1f\n", step.c_str(), median(at), median(took),
                        median(cpu), median(heap), median(rss));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const fs::path bench_dir = fs::absolute(argv[0]).parent_path();
    const fs::path programs = argc > 2 ? fs::path(argv[2]) : bench_dir.parent_path();
    char tmpl[] = "/tmp/kanvio-startup-XXXXXX";
    const fs::path scratch = ::mkdtemp(tmpl);

    // A notification area, as a desktop has: the tray icon is part of a real start.
    std::unique_ptr<kanvio::test::Process> trayer;
    if (fs::exists("/usr/bin/trayer")) {
        trayer = std::make_unique<kanvio::test::Process>(
            "/usr/bin/trayer",
            std::vector<std::string>{"--edge", "top", "--align", "right", "--height", "28"},
            std::map<std::string, std::string>{}, (scratch / "trayer.log").string());
        kanvio::test::wait_until([] { return kanvio::test::tray_owner() != 0; }, 10s);
    }
    const bool tray = kanvio::test::tray_owner() != 0;

    // The service as users have it, answering every request at once.
    const auto scenario = kanvio::bench::two_space_scenario(25);
    kanvio::fake::FakeBacklog fake(scenario);
    fake.start();
    const fs::path template_home = scratch / "user-template";
    kanvio::bench::prepare_user_home(template_home, scenario, 200);

    const fs::path empty_home = scratch / "empty";
    fs::create_directories(empty_home);
    const fs::path user_home = scratch / "user";
    std::vector<Program> all = {
        {"empty window",
         (bench_dir / "bare_window").string(),
         {},
         [&] { return empty_home.string(); },
         {},
         {}},
        {"Japanese line",
         (bench_dir / "japanese_window").string(),
         {},
         [&] { return empty_home.string(); },
         {},
         {}},
        {"kanvio, empty home",
         (programs / "kanvio").string(),
         {},
         [&] { return empty_home.string(); },
         {},
         {}},
        {"kanvio, set up",
         (programs / "kanvio-dev").string(),
         {"--connect-to", fake.connect_to(), "--ca-file", fake.ca_file()},
         [&] {
             kanvio::bench::copy_home(template_home, user_home);
             kanvio::bench::store_keys(scenario);
             return user_home.string();
         },
         {},
         {}},
    };
    // The first start makes the files of the empty home; then one start of each to warm
    // the page cache. Only the ordinary starts that follow are measured.
    const fs::path trace = scratch / "trace.txt";
    for (auto& p : all)
        run_once(p, trace);
    for (int i = 0; i < runs; ++i)
        for (std::size_t k = 0; k < all.size(); ++k) {
            auto& p = all[(k + static_cast<std::size_t>(i)) % all.size()]; // turns change who goes first
            Trace marks;
            p.samples.push_back(run_once(p, trace, &marks));
            p.traces.push_back(std::move(marks));
        }
    fake.stop();
    fs::remove_all(scratch);

    std::printf("start-up to the first shown window, medians of %d runs side by side (Xvfb%s)\n", runs,
                tray ? ", with a notification area" : ", no notification area");
    std::printf("  %-20s %9s %8s %15s %13s %13s\n", "", "time ms", "CPU ms", "RSS at window", "peak RSS MiB",
                "private MiB");
    for (const auto& p : all)
        std::printf("  %-20s %9.1f %8.1f %15.1f %13.1f %13.1f\n", p.name.c_str(), median_of(p, &Sample::ms),
                    median_of(p, &Sample::cpu_ms), median_of(p, &Sample::first_window_hwm_kib) / 1024,
                    median_of(p, &Sample::rss_kib) / 1024, median_of(p, &Sample::private_kib) / 1024);
    std::printf(
        "  (RSS at window: the peak up to the first shown window; peak RSS: over the whole run, with\n"
        "   what starts after the first paint)\n");
    const Program& empty = all[0];
    const Program& japanese = all[1];
    const auto ratio = [](const Program& a, const Program& b, auto field) {
        return median_of(a, field) / median_of(b, field);
    };
    std::printf("ratios                 time/JP  CPU/JP  RSS@win/JP  peak/JP  time/empty  RSS@win/empty  "
                "peak/empty\n");
    for (std::size_t k = 1; k < all.size(); ++k) {
        const auto& p = all[k];
        std::printf("  %-20s %7.2f %7.2f %11.2f %8.2f %11.2f %14.2f %11.2f\n", p.name.c_str(),
                    ratio(p, japanese, &Sample::ms), ratio(p, japanese, &Sample::cpu_ms),
                    ratio(p, japanese, &Sample::first_window_hwm_kib), ratio(p, japanese, &Sample::rss_kib),
                    ratio(p, empty, &Sample::ms), ratio(p, empty, &Sample::first_window_hwm_kib),
                    ratio(p, empty, &Sample::rss_kib));
    }
    print_profile(all);
    return 0;
}
