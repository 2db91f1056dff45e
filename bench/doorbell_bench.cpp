// What the doorbell buys and costs, against the fake service over real TLS, in real time:
//   BM_DoorbellLatency/PERIOD_MS/CHANGES/SPREAD_S
//                    time from a change at the service to the new-unread callback, for
//                    CHANGES changes (each to another issue of 10 monitored projects) at
//                    random moments over SPREAD_S seconds, the interval at 30 minutes and
//                    the doorbell every PERIOD_MS: median, 95th percentile and maximum.
//                    The shipped period is 60000; the short one is for a quick look.
//   BM_QuietRequests/DOORBELL/WINDOW_S
//                    requests of a quiet space with 10 monitored projects over WINDOW_S
//                    seconds after the first pass, the doorbell on (1, every 60 s) or off
//                    (0), per kind and per hour. The interval's passes are counted apart:
//                    at 30 minutes they are 2 passes x 10 issue lists an hour either way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/poll/poller.hpp"
#include "core/service/http_client.hpp"
#include "core/store/db.hpp"
#include "fake_backlog/fake_backlog.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace kanvio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int PROJECTS = 10;
constexpr int ISSUES_PER_PROJECT = 5;
constexpr int INTERVAL_MINUTES = 30;
constexpr const char* KEY = "bench-key";
constexpr const char* FEED = "/api/v2/space/activities";

std::string issue_key(int project, int issue) {
    return "P" + std::to_string(project) + "-" + std::to_string(issue + 1);
}

// 10 projects of 5 issues each, all last changed two days ago: nothing is new at first.
Json make_scenario() {
    Json projects = Json::array(), issues = Json::array();
    std::int64_t issue_id = 1000;
    for (int p = 0; p < PROJECTS; ++p) {
        const std::string key = "P" + std::to_string(p);
        projects.push_back({{"id", 10 + p}, {"projectKey", key}, {"name", key}});
        for (int i = 0; i < ISSUES_PER_PROJECT; ++i)
            issues.push_back({{"id", issue_id++},
                              {"projectId", 10 + p},
                              {"issueKey", issue_key(p, i)},
                              {"summary", "An issue"},
                              {"updated", "now-2d"},
                              {"issueType", {{"id", 1}, {"name", "バグ"}}},
                              {"status", {{"id", 1}, {"name", "処理中"}}},
                              {"updatedUser", {{"id", 2}, {"name", "Hanako"}}},
                              {"assignee", {{"id", 1}, {"name", "Taro"}}},
                              {"comments", Json::array()}});
    }
    return {{"version", "0.2.0"},
            {"spaces",
             {{{"space", "acme"},
               {"domain", "backlog.jp"},
               {"users", {{{"id", 1}, {"name", "Taro"}, {"apiKey", KEY}}, {{"id", 2}, {"name", "Hanako"}}}},
               {"projects", projects},
               {"issues", issues}}}}};
}

// A throw-away home with the 10 projects monitored, and the client pointed at the fake.
struct Bench {
    explicit Bench(bool doorbell) : service(make_scenario()) {
        service.start();
        db::init_db();
        for (int p = 0; p < PROJECTS; ++p) {
            const std::string key = "P" + std::to_string(p);
            Json project = {{"projectKey", key}, {"id", 10 + p},           {"name", key},
                            {"space", "acme"},   {"domain", "backlog.jp"}, {"notifyTarget", "all"}};
            db::save_project(project);
        }
        http::set_transport_override({service.connect_to(), service.ca_file()});
        config = std::make_shared<const Config>(Config{
            {"workspaces", {{{"space", "acme"}, {"apiKey", KEY}, {"userId", 1}, {"domain", "backlog.jp"}}}},
            {"notifyTarget", "all"},
            {"pollingInterval", INTERVAL_MINUTES},
            {"enableDesktopNotification", true},
            {"isPollingPaused", false},
            {"enableQuickNotification", doorbell}});
    }
    ~Bench() { http::set_transport_override({}); }

    int count(const std::string& path) const {
        int n = 0;
        for (const auto& r : service.requests())
            if (r.path == path) ++n;
        return n;
    }

    test::TempHome home;
    fake::FakeBacklog service;
    ConfigPtr config;
};

// Starts `poller` and waits for its first pass and, when it has one, the doorbell's first request.
bool started(BacklogPoller& poller, Bench& bench, const std::atomic<int>& passes, bool doorbell) {
    poller.start();
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        if (passes >= 1 && (!doorbell || bench.count(FEED) >= 1)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

void BM_DoorbellLatency(benchmark::State& state) {
    const auto period = std::chrono::milliseconds(state.range(0));
    const int changes = static_cast<int>(state.range(1));
    const auto spread = std::chrono::seconds(state.range(2));
    if (changes > PROJECTS * ISSUES_PER_PROJECT) {
        state.SkipWithError("one change per issue: at most 50");
        return;
    }
    for (auto _ : state) {
        Bench bench(true);
        std::mutex mutex;
        std::map<std::string, Clock::time_point> heard;
        std::atomic<int> passes = 0;
        PollerOptions options;
        options.doorbell_period = period;
        BacklogPoller poller([&] { return bench.config; },
                             [&](const NewUnread& u) {
                                 std::lock_guard lock(mutex);
                                 heard.emplace(u.issue_key, Clock::now());
                             },
                             [&] { ++passes; }, options);
        if (!started(poller, bench, passes, true)) {
            state.SkipWithError("the poller did not start");
            return;
        }

        // Random moments over the spread, each for another issue, in random order.
        std::mt19937 rng(20261217);
        std::vector<double> at;
        std::uniform_real_distribution<double> moment(0.0, std::chrono::duration<double>(spread).count());
        for (int i = 0; i < changes; ++i)
            at.push_back(moment(rng));
        std::sort(at.begin(), at.end());
        std::vector<std::string> keys;
        for (int p = 0; p < PROJECTS; ++p)
            for (int i = 0; i < ISSUES_PER_PROJECT; ++i)
                keys.push_back(issue_key(p, i));
        std::shuffle(keys.begin(), keys.end(), rng);

        std::map<std::string, Clock::time_point> changed;
        const auto began = Clock::now();
        for (int i = 0; i < changes; ++i) {
            std::this_thread::sleep_until(
                began + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(at[static_cast<std::size_t>(i)])));
            changed[keys[static_cast<std::size_t>(i)]] = Clock::now();
            bench.service.add_comment("acme", keys[static_cast<std::size_t>(i)], "変更 " + std::to_string(i));
        }
        // Every change has a period and a turn to arrive, and a little more.
        const auto deadline = Clock::now() + period + 30s;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (heard.size() >= changed.size()) break;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::vector<double> latency;
        {
            std::lock_guard lock(mutex);
            for (const auto& [key, when] : changed) {
                const auto it = heard.find(key);
                if (it != heard.end())
                    latency.push_back(std::chrono::duration<double>(it->second - when).count());
            }
        }
        state.counters["changes"] = changes;
        state.counters["announced"] = static_cast<double>(latency.size());
        state.counters["loop_passes"] = passes.load(); // 1: every announcement came from the doorbell
        state.counters["period_s"] = std::chrono::duration<double>(period).count();
        if (latency.empty()) {
            state.SkipWithError("nothing was announced");
            return;
        }
        state.counters["median_s"] = percentile(latency, 0.5);
        state.counters["p95_s"] = percentile(latency, 0.95);
        state.counters["max_s"] = *std::max_element(latency.begin(), latency.end());
        state.counters["feed_requests"] = bench.count(FEED);
        state.counters["issue_lists"] = bench.count("/api/v2/issues");
        poller.shutdown();
    }
}
BENCHMARK(BM_DoorbellLatency)
    ->Args({60000, 50, 600})
    ->Args({2000, 20, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_QuietRequests(benchmark::State& state) {
    const bool doorbell = state.range(0) != 0;
    const auto window = std::chrono::seconds(state.range(1));
    for (auto _ : state) {
        Bench bench(doorbell);
        std::atomic<int> passes = 0;
        PollerOptions options;
        options.doorbell_period = DOORBELL_PERIOD;
        BacklogPoller poller([&] { return bench.config; }, {}, [&] { ++passes; }, options);
        if (!started(poller, bench, passes, doorbell)) {
            state.SkipWithError("the poller did not start");
            return;
        }
        bench.service.reset_counters();
        std::this_thread::sleep_for(window);
        const auto requests = bench.service.requests();
        const int feed = bench.count(FEED);
        const int lists = bench.count("/api/v2/issues");
        const double per_hour = 3600.0 / static_cast<double>(window.count());
        state.counters["window_s"] = static_cast<double>(window.count());
        state.counters["requests"] = static_cast<double>(requests.size());
        state.counters["feed_requests"] = feed;
        state.counters["issue_lists"] = lists;
        state.counters["other_requests"] = static_cast<double>(requests.size()) - feed - lists;
        state.counters["feed_per_hour"] = feed * per_hour;
        // The interval's share, the same with the doorbell on or off.
        state.counters["interval_lists_per_hour"] = 60.0 / INTERVAL_MINUTES * PROJECTS;
        state.counters["total_per_hour"] = feed * per_hour + 60.0 / INTERVAL_MINUTES * PROJECTS;
        poller.shutdown();
    }
}
BENCHMARK(BM_QuietRequests)
    ->Args({1, 300})
    ->Args({0, 120})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
