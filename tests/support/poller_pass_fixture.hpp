#pragma once
// The poll pass's test bench: a temporary home with a store, the fake service over real TLS,
// a poller whose callbacks record what they get, a clock that records its pacing pauses
// (and sleeps them only when asked), and builders for the service's objects.
#include <cstdio>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/build_settings.hpp"
#include "core/poll/poller.hpp"
#include "core/service/http_client.hpp"
#include "core/store/db.hpp"
#include "fake_backlog/fake_backlog.hpp"
#include "support/fake_service.hpp"
#include "support/poller_log_capture.hpp"
#include "support/temp_home.hpp"

namespace kanvio::test::pass {

inline constexpr const char* KEY = "k3y-7f3a9c-do-not-log";

using Announcement = NewUnread;

// The system clock, with every pacing pause recorded; the pause is slept only when `sleeps`
// is set (or it is at least `sleeps_from` long: a wait for a request limit's reset, which
// the fake service counts in real time), so that tests of what a pass does need not wait
// out its pacing.
class PacedClock : public PollClock {
public:
    TimePoint now() override {
        return (still ? still_at.load() : std::chrono::steady_clock::now()) + ahead.load();
    }
    // Stops the poller's clock where it is (a long test on a slow build never meets a time limit).
    void stand_still() {
        still_at = std::chrono::steady_clock::now();
        still = true;
    }
    std::atomic<bool> still = false;
    std::atomic<TimePoint> still_at{};
    std::chrono::system_clock::time_point wall_now() override {
        return std::chrono::system_clock::now() + wall_ahead.load();
    }
    // Moves the poller's clock (now) or the time of day (wall_now) ahead, as if that much
    // time had passed: time limits and retry times without waiting for them.
    std::atomic<std::chrono::steady_clock::duration> ahead{};
    std::atomic<std::chrono::system_clock::duration> wall_ahead{};
    bool wait_until(PollStopSignal& stop, TimePoint deadline) override {
        ++waits;
        return stop.wait_until(deadline);
    }
    std::atomic<int> waits = 0; // timed waits begun (the loop's and the doorbell's)
    void pause(std::chrono::milliseconds d) override {
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard lock(_mutex);
            _pauses.push_back(d.count());
            hook = on_pause;
        }
        if (hook) hook(d); // what happens at the service between two requests
        if (sleeps || d >= sleeps_from.load()) std::this_thread::sleep_for(d);
    }
    void set_on_pause(std::function<void(std::chrono::milliseconds)> hook) {
        std::lock_guard lock(_mutex);
        on_pause = std::move(hook);
    }
    std::atomic<bool> sleeps = false;
    std::atomic<std::chrono::milliseconds> sleeps_from{std::chrono::hours(1)};
    std::vector<long> pauses() {
        std::lock_guard lock(_mutex);
        return _pauses;
    }

private:
    std::mutex _mutex;
    std::vector<long> _pauses;
    std::function<void(std::chrono::milliseconds)> on_pause;
};

// "now-Ns": a time the fake service fixes at load, N seconds before it.
inline std::string ago(int seconds) {
    return "now-" + std::to_string(seconds) + "s";
}

// A time as the service writes it, "2026-12-16T08:00:00Z".
inline std::string service_time(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

inline Json comment(std::int64_t id, const std::string& created, std::vector<std::int64_t> notified = {}) {
    Json c = {{"id", id}, {"created", created}, {"content", "c" + std::to_string(id)}};
    if (!notified.empty()) {
        c["notifications"] = Json::array();
        for (auto uid : notified)
            c["notifications"].push_back({{"user", {{"id", uid}, {"name", "u"}}}});
    }
    return c;
}

inline Json issue(std::int64_t id, std::int64_t project_id, const std::string& key,
                  const std::string& updated, Json comments = Json::array()) {
    return {{"id", id},
            {"projectId", project_id},
            {"issueKey", key},
            {"summary", "Summary of " + key},
            {"updated", updated},
            {"issueType", {{"id", 1}, {"name", "バグ"}}},
            {"status", {{"id", 1}, {"name", "未対応"}}},
            {"updatedUser", {{"id", 1}, {"name", "Taro"}}},
            {"assignee", {{"id", 1}, {"name", "Taro"}}},
            {"comments", std::move(comments)}};
}

inline Json scenario(Json issues, const std::string& domain = PRIMARY_DOMAIN) {
    return {{"version", "0.2.0"},
            {"spaces",
             {{{"space", "acme"},
               {"domain", domain},
               {"users", {{{"id", 1}, {"name", "Taro"}, {"apiKey", KEY}}}},
               {"projects",
                {{{"id", 10}, {"projectKey", "PA"}, {"name", "A"}},
                 {{"id", 11}, {"projectKey", "PB"}, {"name", "B"}}}},
               {"issues", std::move(issues)}}}}};
}

class PollPassFixture : public ::testing::Test {
protected:
    void SetUp() override {
        db::init_db();
        config = {
            {"workspaces", {{{"space", "acme"}, {"apiKey", KEY}, {"userId", 1}, {"domain", PRIMARY_DOMAIN}}}},
            {"notifyTarget", "all"},
            {"pollingInterval", 15},
            {"enableDesktopNotification", true},
            {"isPollingPaused", false}};
    }

    void TearDown() override {
        if (poller) poller->stop();
        for (const auto& line : log.lines())
            EXPECT_THAT(line.text, ::testing::Not(::testing::HasSubstr(KEY)));
        // A failure that shows only on a loaded machine is read from what the client and
        // the poller said meanwhile (the key is checked above to be in none of it).
        if (HasFailure())
            for (const auto& line : log.lines())
                std::fprintf(stderr, "log %s: %s\n", line.channel.c_str(), line.text.c_str());
        http::set_transport_override({});
    }

    void serve(Json s) {
        fake = std::make_unique<fake::FakeBacklog>(std::move(s), test::test_options());
        fake->start();
        http::set_transport_override({fake->connect_to(), fake->ca_file()});
    }

    static void add_project(const std::string& key, std::int64_t id, const std::string& target = "",
                            const std::string& space = "acme", const std::string& domain = PRIMARY_DOMAIN) {
        Json p = {{"projectKey", key}, {"id", id},         {"name", key},
                  {"space", space},    {"domain", domain}, {"notifyTarget", target}};
        db::save_project(p);
    }

    BacklogPoller& make_poller() {
        poller = std::make_unique<BacklogPoller>([this] { return std::make_shared<const Config>(config); },
                                                 [this](const NewUnread& update) {
                                                     announced.push_back(update);
                                                     if (on_announce) on_announce(update.issue_key);
                                                 },
                                                 [this] {
                                                     {
                                                         std::lock_guard lock(done_mutex);
                                                         done_thread = current_thread_name();
                                                     }
                                                     ++done;
                                                 },
                                                 PollerOptions{clock,
                                                               {},
                                                               [this] { ++before_passes; },
                                                               [this](const PassOutcome& o) {
                                                                   std::lock_guard lock(done_mutex);
                                                                   outcomes.push_back(o);
                                                               }});
        return *poller;
    }

    // One pass as the poller runs it (before_pass first, then the pass).
    void pass() {
        if (!poller) make_poller();
        poller->_poll_blocking();
    }

    std::optional<PassOutcome> last_outcome() {
        std::lock_guard lock(done_mutex);
        if (outcomes.empty()) return std::nullopt;
        return outcomes.back();
    }

    static std::string current_thread_name() {
        char name[32] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        return name;
    }

    std::string thread_of_done() {
        std::lock_guard lock(done_mutex);
        return done_thread;
    }

    static std::vector<std::string> unread_keys() {
        std::vector<std::string> keys;
        for (const auto& r : db::get_unread_issues())
            keys.push_back(r.issueKey);
        return keys;
    }

    static std::optional<db::IssueRecord> unread(const std::string& issue_key) {
        for (const auto& r : db::get_unread_issues())
            if (r.issueKey == issue_key) return r;
        return std::nullopt;
    }

    std::vector<std::string> comment_paths() const {
        std::vector<std::string> out;
        for (const auto& r : fake->requests())
            if (r.path.find("/comments") != std::string::npos) out.push_back(r.path);
        return out;
    }

    Announcement announcement(const std::string& issue_key, const std::string& project,
                              std::optional<std::int64_t> comment_id,
                              const std::string& domain = PRIMARY_DOMAIN) {
        return {issue_key, project, "acme", "Summary of " + issue_key, domain, comment_id};
    }

    test::TempHome home;
    test::LogCapture log;
    std::unique_ptr<fake::FakeBacklog> fake;
    Config config;
    std::shared_ptr<PacedClock> clock = std::make_shared<PacedClock>();
    std::unique_ptr<BacklogPoller> poller;
    std::vector<Announcement> announced;
    std::function<void(const std::string&)> on_announce;
    std::atomic<int> done = 0;
    std::atomic<int> before_passes = 0;
    std::vector<PassOutcome> outcomes; // under done_mutex
    std::mutex done_mutex;
    std::string done_thread;
};

} // namespace kanvio::test::pass
