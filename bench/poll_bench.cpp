// What a poll pass costs against the fake service over real TLS:
//   BM_PollPass     wall time of one pass over 10 projects with 20 changed issues, over its
//                   pacing floor (0.5 s x 9 + 0.3 s x 20 = 10.5 s), and the TLS connections
//                   it opened;
//   BM_IdlePoller   CPU time and wake-ups of a started poller over 60 s after its first pass
//                   (interval 30 minutes), its loop thread and the whole process.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/poll/poller.hpp"
#include "core/service/http_client.hpp"
#include "core/store/db.hpp"
#include "fake_backlog/fake_backlog.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace kanvio;
using namespace std::chrono_literals;

// The first three counts shape the scenario, the pacing floor and the number of announcements
// BM_PollPass expects, so changing one here moves all of these together.
constexpr int PROJECTS = 10;
constexpr int CHANGED_PER_PROJECT = 2;
constexpr int OLD_PER_PROJECT = 5;
// The longer pause falls between neighbouring projects, hence 9 of them for 10 projects, and the
// shorter one once per changed issue. Only the floor_s and wall_over_floor counters use it.
constexpr double PACING_FLOOR_S = 0.5 * (PROJECTS - 1) + 0.3 * PROJECTS * CHANGED_PER_PROJECT;
constexpr const char* KEY = "bench-key";

// A throw-away home folder with a fresh store, so nothing touches the user's own.
struct BenchHome {
    // The member is constructed before this body runs, so the temporary home is in place when the
    // store is created.
    BenchHome() { db::init_db(); }
    test::TempHome home;
};

// Gives each project 2 changed issues followed by 5 old ones: 70 issues in all, of which 20 are
// recent.
Json make_scenario() {
    Json projects = Json::array(), issues = Json::array();
    // Both counters run on across the projects, so no id repeats: issues take 1000 to 1069,
    // comments 1 to 210.
    std::int64_t issue_id = 1000, comment_id = 1;
    for (int p = 0; p < PROJECTS; ++p) {
        const std::int64_t pid = 10 + p;
        const std::string key = "P" + std::to_string(p);
        projects.push_back({{"id", pid}, {"projectKey", key}, {"name", key}});
        for (int i = 0; i < CHANGED_PER_PROJECT + OLD_PER_PROJECT; ++i) {
            const bool changed = i < CHANGED_PER_PROJECT;
            // Changed issues (i = 0, 1) are 10 and 11 minutes old. The old ones (i = 2 to 6) get 2
            // + i days, so 4 to 8 days.
            const std::string when =
                changed ? "now-" + std::to_string(10 + i) + "m" : "now-" + std::to_string(2 + i) + "d";
            Json comments = Json::array();
            for (int c = 0; c < 3; ++c)
                comments.push_back({{"id", comment_id++},
                                    {"created", when},
                                    {"content", "x"},
                                    {"notifications", {{{"user", {{"id", 1}}}}}}});
            issues.push_back({{"id", issue_id},
                              {"projectId", pid},
                              {"issueKey", key + "-" + std::to_string(i + 1)},
                              {"summary", "An issue"},
                              {"updated", when},
                              {"issueType", {{"id", 1}, {"name", "バグ"}}},
                              {"status", {{"id", 1}, {"name", "処理中"}}},
                              {"updatedUser", {{"id", 1}, {"name", "Taro"}}},
                              {"assignee", {{"id", 1}, {"name", "Taro"}}},
                              {"comments", comments}});
            ++issue_id;
        }
    }
    return {{"version", "0.2.0"},
            {"spaces",
             {{{"space", "acme"},
               {"domain", "backlog.jp"},
               {"users", {{{"id", 1}, {"name", "Taro"}, {"apiKey", KEY}}}},
               {"projects", projects},
               {"issues", issues}}}}};
}

void register_projects() {
    // Keys, ids, space and domain repeat the values in make_scenario. The two must be changed
    // together, or the store would monitor projects the service does not have.
    for (int p = 0; p < PROJECTS; ++p) {
        const std::string key = "P" + std::to_string(p);
        Json project = {{"projectKey", key}, {"id", 10 + p},           {"name", key},
                        {"space", "acme"},   {"domain", "backlog.jp"}, {"notifyTarget", "all"}};
        db::save_project(project);
    }
}

// The key and user id are those of the scenario's only user. The benchmarks differ only in the
// interval they pass.
ConfigPtr make_config(int interval_minutes) {
    return std::make_shared<const Config>(Config{
        {"workspaces", {{{"space", "acme"}, {"apiKey", KEY}, {"userId", 1}, {"domain", "backlog.jp"}}}},
        {"notifyTarget", "all"},
        {"pollingInterval", interval_minutes},
        {"enableDesktopNotification", true},
        {"isPollingPaused", false}});
}

// Calls _do_poll directly, without start(), so that an iteration holds one pass and no wait for
// the interval.
void BM_PollPass(benchmark::State& state) {
    fake::FakeBacklog service(make_scenario());
    service.start();
    const ConfigPtr config = make_config(15);
    int announced = 0;
    double wall = 0, connections = 0, handshakes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets an empty store, so the same 20 changes are there to be found again.
        BenchHome home;
        register_projects();
        // A cold pool, as after an idle interval.
        http::set_transport_override({service.connect_to(), service.ca_file()});
        // The service outlives the iterations, so its counters restart here and the sums below
        // take in one pass at a time.
        service.reset_counters();
        announced = 0;
        BacklogPoller poller([&] { return config; }, [&](const NewUnread&) { ++announced; });
        state.ResumeTiming();

        // Separate clock readings keep wall_s to the pass alone. The library's own time also
        // includes destroying the poller and the home at the end of the iteration.
        const auto t0 = std::chrono::steady_clock::now();
        poller._do_poll();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        connections += service.connections();
        handshakes += service.handshakes();
        // Fewer than 20 means a change was missed, more means an old issue was announced too.
        if (announced != PROJECTS * CHANGED_PER_PROJECT) state.SkipWithError("not every change was found");
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["floor_s"] = PACING_FLOOR_S;
    state.counters["wall_over_floor"] = wall / n / PACING_FLOOR_S;
    state.counters["tls_connections"] = connections / n;
    state.counters["tls_handshakes"] = handshakes / n;
    // Worked out, not counted: one request per project and one per changed issue, 10 + 20 = 30.
    state.counters["requests"] = PROJECTS + PROJECTS * CHANGED_PER_PROJECT;
    http::set_transport_override({});
}
// A pass is mostly pauses, so real time is reported instead of CPU time, and the fixed count keeps
// the library from choosing its own number of runs.
BENCHMARK(BM_PollPass)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// Takes a clock id, so one thread can read another's CPU time while that thread lives. 1 s and
// 500,000,000 ns give 1500 ms.
double thread_cpu_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// User plus system time of all threads, which includes the fake service's work in this process.
double process_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// Voluntary context switches of one thread: how often it went to sleep (so, woke up).
long switches_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    // Matching at position 0 passes over the "nonvoluntary_ctxt_switches:" line. The label is 24
    // characters long, and stol skips the blank after it.
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

void BM_IdlePoller(benchmark::State& state) {
    fake::FakeBacklog service(make_scenario());
    service.start();
    BenchHome home;
    register_projects();
    http::set_transport_override({service.connect_to(), service.ca_file()});
    const ConfigPtr config = make_config(30);
    const auto window = std::chrono::seconds(state.range(0));

    std::atomic<bool> first_pass_done = false;
    clockid_t loop_clock{};
    pid_t loop_tid = 0;
    BacklogPoller poller([&] { return config; }, {},
                         [&] {
                             // The done-callback runs on the loop's thread: note which one it is.
                             pthread_getcpuclockid(pthread_self(), &loop_clock);
                             loop_tid = static_cast<pid_t>(::syscall(SYS_gettid));
                             // Set last: the waiting thread reads the two plain variables above
                             // only after it sees this atomic become true.
                             first_pass_done = true;
                         });
    poller.start();
    while (!first_pass_done)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms); // let the loop reach its wait

    for (auto _ : state) {
        // The readings are taken as differences, so the start-up and the first pass do not count.
        // A loop thread that sleeps through the whole window shows 0 wake-ups.
        const double thread0 = thread_cpu_ms(loop_clock), process0 = process_cpu_ms();
        const long switches0 = switches_of(loop_tid);
        std::this_thread::sleep_for(window);
        state.counters["loop_thread_cpu_ms"] = thread_cpu_ms(loop_clock) - thread0;
        state.counters["loop_thread_wakeups"] = static_cast<double>(switches_of(loop_tid) - switches0);
        state.counters["process_cpu_ms"] = process_cpu_ms() - process0;
        state.counters["window_s"] = static_cast<double>(window.count());
    }
    poller.stop();
    std::this_thread::sleep_for(100ms); // the loop ends before the service and the store go
    http::set_transport_override({});
}
// The time reported is just the 60 s sleep; the counters are the result. They are assigned, not
// summed, which suits the single iteration.
BENCHMARK(BM_IdlePoller)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
