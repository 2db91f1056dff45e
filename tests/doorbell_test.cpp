// The doorbell against the fake service: each space's recent updates asked once a period,
// turns of the monitored projects that changed, and everything it shares with the passes
// (the poll lock, the rate gate, the health). Periods are scaled down from the shipped
// minute to a fraction of a second; the loop's interval stays at 30 minutes, so every
// announcement after the first pass comes from the doorbell.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/poll/doorbell.hpp"
#include "core/poll/health.hpp"
#include "support/poller_pass_fixture.hpp"
#include "support/poller_virtual_clock.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using namespace test::pass;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

constexpr const char* FEED = "/api/v2/space/activities";
constexpr const char* BETA_KEY = "beta-k3y-do-not-log";

// acme: PA (10) and PB (11); beta: PC (20). Each has one issue, last changed two days ago
// (before any first pass's window), so nothing is new until a test changes it.
Json two_spaces() {
    Json s = scenario(Json::array(
        {issue(1, 10, "PA-1", "now-2d"), issue(2, 10, "PA-2", "now-2d"), issue(3, 11, "PB-1", "now-2d")}));
    s["spaces"].push_back({{"space", "beta"},
                           {"domain", PRIMARY_DOMAIN},
                           {"users", {{{"id", 1}, {"name", "Taro"}, {"apiKey", BETA_KEY}}}},
                           {"projects", {{{"id", 20}, {"projectKey", "PC"}, {"name", "C"}}}},
                           {"issues", {issue(4, 20, "PC-1", "now-2d")}}});
    return s;
}

class Doorbell : public PollPassFixture {
protected:
    void SetUp() override {
        PollPassFixture::SetUp();
        config["pollingInterval"] = 30;
        config["workspaces"].push_back(
            {{"space", "beta"}, {"apiKey", BETA_KEY}, {"userId", 1}, {"domain", PRIMARY_DOMAIN}});
        serve(two_spaces());
    }

    void TearDown() override {
        if (poller) {
            EXPECT_TRUE(poller->shutdown());
        }
        for (const auto& line : log.lines())
            EXPECT_THAT(line.text, ::testing::Not(HasSubstr(BETA_KEY)));
        PollPassFixture::TearDown();
    }

    // The poller with a doorbell of `period`; started, and back once its first pass and
    // the doorbell's first request of every space with monitored projects are done.
    void start(std::chrono::milliseconds period, int spaces = 2) {
        PollerOptions options{clock, {}, {}, [this](const PassOutcome& o) {
                                  std::lock_guard lock(mutex);
                                  doorbell_outcomes.push_back(o);
                              }};
        options.doorbell_period = period;
        options.on_turns_done = [this] { ++turns_done; };
        poller = std::make_unique<BacklogPoller>(
            current_config(),
            [this](const NewUnread& u) {
                std::lock_guard lock(mutex);
                heard.push_back({u.issue_key, Clock::now()});
            },
            [this] { ++done; }, options);
        poller->start();
        ASSERT_TRUE(test::eventually([&] { return done >= 1 && feed_requests() >= spaces; }));
    }

    // The configuration as it stands when the poller asks (set_config changes it meanwhile).
    ConfigGetter current_config() {
        return [this] {
            std::lock_guard lock(mutex);
            return std::make_shared<const Config>(config);
        };
    }

    int count(const std::string& path, const std::string& space = "") const {
        int n = 0;
        for (const auto& r : fake->requests())
            if (r.path == path && (space.empty() || r.host == space + "." + PRIMARY_DOMAIN)) ++n;
        return n;
    }
    int feed_requests(const std::string& space = "") const { return count(FEED, space); }
    int issue_lists(const std::string& space = "") const { return count("/api/v2/issues", space); }
    // Waits for `rounds` more feed requests of `space` than there are now.
    bool await_rounds(int rounds, const std::string& space = "acme") {
        const int target = feed_requests(space) + rounds;
        return test::eventually([&] { return feed_requests(space) >= target; });
    }

    std::vector<std::string> heard_keys() {
        std::lock_guard lock(mutex);
        std::vector<std::string> keys;
        for (const auto& h : heard)
            keys.push_back(h.key);
        return keys;
    }
    std::vector<PassOutcome> outcomes_seen() {
        std::lock_guard lock(mutex);
        return doorbell_outcomes;
    }
    void set_config(const char* key, Json value) {
        std::lock_guard lock(mutex);
        config[key] = std::move(value);
    }

    struct Heard {
        std::string key;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::vector<Heard> heard;
    std::vector<PassOutcome> doorbell_outcomes;
    std::atomic<int> turns_done = 0;
};

TEST_F(Doorbell, AChangeToAMonitoredIssueIsAnnouncedWithinOnePeriodAndATurn) {
    add_project("PA", 10);
    add_project("PC", 20, "", "beta");
    constexpr auto period = 800ms;
    start(period);
    const int passes = done;
    fake->reset_counters();

    const auto changed = Clock::now();
    fake->add_comment("acme", "PA-2", "見てください", {1});
    ASSERT_TRUE(test::eventually([&] { return !heard_keys().empty(); }));
    EXPECT_THAT(heard_keys(), ElementsAre("PA-2"));
    {
        std::lock_guard lock(mutex);
        // Scaled down from 60 s and a turn: one period, and a turn (bounded loosely for slow
        // sanitizer builds; the loop, at 30 minutes, could not have told it).
        EXPECT_LT(heard.front().at - changed, period + 5s);
    }
    EXPECT_EQ(done, passes) << "no pass of the loop: the doorbell's turn told";
    EXPECT_TRUE(test::eventually([&] { return turns_done >= 1; }));
    EXPECT_EQ(issue_lists("acme"), 1) << "the turn of PA alone";
    EXPECT_EQ(issue_lists("beta"), 0);
    EXPECT_THAT(unread_keys(), ElementsAre("PA-2"));
    // The turn's outcome reached the health as a partial one.
    const auto reported = outcomes_seen();
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(reported.back().partial);
    ASSERT_EQ(reported.back().spaces.size(), 1u);
    EXPECT_EQ(reported.back().spaces[0].space, "acme");
    EXPECT_EQ(reported.back().spaces[0].fault, FaultKind::None);
}

TEST_F(Doorbell, AChangeOutsideTheMonitoredProjectsCostsOneFeedRequestAndNoIssueList) {
    add_project("PA", 10);
    start(300ms, 1);
    fake->reset_counters();
    fake->add_comment("acme", "PB-1", "別件");
    fake->update(
        [](Json& s) { s["spaces"][1]["issues"][0]["updated"] = fake::now_text(); }); // beta: not monitored
    ASSERT_TRUE(await_rounds(2));
    EXPECT_EQ(issue_lists(), 0);
    EXPECT_EQ(feed_requests("beta"), 0) << "a space without monitored projects is not asked";
    EXPECT_EQ(fake->requests().size(), static_cast<std::size_t>(feed_requests("acme")));
    EXPECT_THAT(heard_keys(), IsEmpty());
}

TEST_F(Doorbell, SeveralChangesOfAProjectInOnePeriodMakeOneTurn) {
    add_project("PA", 10);
    add_project("PB", 11);
    start(1500ms, 1);
    ASSERT_TRUE(await_rounds(1));
    std::this_thread::sleep_for(300ms); // that round is over: the changes fall into one period
    fake->reset_counters();
    fake->add_comment("acme", "PA-1", "一");
    fake->add_comment("acme", "PA-2", "二");
    fake->add_comment("acme", "PA-1", "三");
    ASSERT_TRUE(test::eventually([&] { return heard_keys().size() == 2; }));
    ASSERT_TRUE(await_rounds(1));
    EXPECT_EQ(issue_lists(), 1) << "one turn of PA; PB did not change";
    EXPECT_EQ(count("/api/v2/issues/1/comments") + count("/api/v2/issues/2/comments"), 2);
    EXPECT_THAT(heard_keys(), ::testing::UnorderedElementsAre("PA-1", "PA-2"));
}

TEST_F(Doorbell, AFullPageOfUpdatesRunsTheTurnOfEveryMonitoredProjectOfTheSpace) {
    add_project("PA", 10);
    add_project("PB", 11);
    add_project("PC", 20, "", "beta");
    start(400ms);
    fake->reset_counters();
    // 100 updates of an unmonitored issue leave no room in the page for what else happened.
    fake->update([](Json& s) {
        for (int i = 0; i < 100; ++i)
            s["spaces"][0]["issues"].push_back(
                issue(500 + i, 12, "PZ-" + std::to_string(i + 1), fake::now_text()));
    });
    ASSERT_TRUE(test::eventually([&] { return turns_done >= 1; }));
    ASSERT_TRUE(await_rounds(1));
    EXPECT_EQ(issue_lists("acme"), 2) << "PA and PB, unasked which changed";
    EXPECT_EQ(issue_lists("beta"), 0);
    EXPECT_THAT(heard_keys(), IsEmpty()) << "the issue lists found nothing new";
}

TEST_F(Doorbell, QuietPeriodsCostOneFeedRequestPerPeriodPerSpace) {
    add_project("PA", 10);
    add_project("PC", 20, "", "beta");
    constexpr auto period = 250ms;
    start(period);
    fake->reset_counters();
    const auto began = Clock::now();
    std::this_thread::sleep_for(6 * period);
    const auto requests = fake->requests();
    const auto window = Clock::now() - began;
    const auto most = static_cast<int>(window / period) + 1;
    for (const char* space : {"acme", "beta"}) {
        SCOPED_TRACE(space);
        const int n = feed_requests(space);
        EXPECT_LE(n, most);
        EXPECT_GE(n, 2);
    }
    for (const auto& r : requests)
        EXPECT_EQ(r.path, FEED);
}

TEST_F(Doorbell, TwoSpacesRingIndependently) {
    add_project("PA", 10);
    add_project("PC", 20, "", "beta");
    start(300ms);
    fake->reset_counters();
    fake->update([](Json& s) { s["spaces"][1]["issues"][0]["updated"] = fake::now_text(); });
    ASSERT_TRUE(test::eventually([&] { return heard_keys().size() == 1; }));
    EXPECT_THAT(heard_keys(), ElementsAre("PC-1"));
    EXPECT_EQ(issue_lists("beta"), 1);
    EXPECT_EQ(issue_lists("acme"), 0);

    fake->add_comment("acme", "PA-1", "こちらも");
    ASSERT_TRUE(test::eventually([&] { return heard_keys().size() == 2; }));
    EXPECT_THAT(heard_keys(), ElementsAre("PC-1", "PA-1"));
    EXPECT_EQ(issue_lists("beta"), 1);
    EXPECT_EQ(issue_lists("acme"), 1);
}

TEST_F(Doorbell, SwitchedOffItAsksNothing) {
    add_project("PA", 10);
    set_config("enableQuickNotification", false);
    poller = std::make_unique<BacklogPoller>(
        current_config(), NewUnreadCallback{}, [this] { ++done; },
        PollerOptions{clock, {}, {}, {}, 100ms, {}});
    poller->start();
    ASSERT_TRUE(test::eventually([&] { return done >= 1; }));
    const int waits = clock->waits;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(feed_requests(), 0);
    // Switched off it sleeps: no timed wait, so no wake-up of its own while the program
    // sits in the tray (a round every 100 ms would have begun five). The loop's one wait
    // for its next pass may begin meanwhile.
    EXPECT_LE(clock->waits, waits + 1);
    EXPECT_EQ(test::count_threads_named("BacklogDoorbell"), 1);
    // On again while running: the settings' change wakes it and the next round asks.
    set_config("enableQuickNotification", true);
    poller->settings_changed();
    EXPECT_TRUE(test::eventually([&] { return feed_requests() >= 1; }));
}

TEST_F(Doorbell, StopsWithThePollerInItsWaitAndInATransfer) {
    add_project("PA", 10);
    struct Case {
        const char* name;
        bool in_transfer;
        bool quit; // shutdown (quit, reset) rather than stop (pause)
    };
    for (const Case c : {Case{"pause while it waits", false, false}, Case{"pause in a transfer", true, false},
                         Case{"quit in a transfer", true, true}}) {
        SCOPED_TRACE(c.name);
        // A long period: only a stop ends its wait.
        start(c.in_transfer ? 200ms : 10min, 1);
        if (c.in_transfer) {
            // Counted before the fault: a round that reaches the service as the fault is set
            // is the delayed one, and it must count as new.
            const int before = feed_requests();
            fake->set_fault(FEED, {.delay_ms = 60'000});
            ASSERT_TRUE(test::eventually([&] { return feed_requests() > before; }));
            // In a transfer: no round for five periods. A round already answered before the
            // fault took hold is followed by another within a period, and that one waits.
            ASSERT_TRUE(test::eventually([&] {
                const int n = feed_requests();
                std::this_thread::sleep_for(1s);
                return feed_requests() == n;
            }));
        }
        ASSERT_EQ(test::count_threads_named("BacklogDoorbell"), 1);
        const auto asked = Clock::now();
        if (c.quit)
            EXPECT_TRUE(poller->shutdown());
        else
            poller->stop();
        EXPECT_TRUE(test::eventually([] { return test::count_threads_named("BacklogDoorbell") == 0; }));
        EXPECT_LT(Clock::now() - asked, 5s);
        EXPECT_TRUE(poller->shutdown()) << "joined";
        fake->clear_faults();
        poller.reset();
        done = 0;
    }
}

TEST_F(Doorbell, TheLoopsPassWaitsForTheDoorbellsRoundInsteadOfBeingSkipped) {
    add_project("PA", 10);
    set_config("pollingInterval", 5);
    auto virtual_clock = std::make_shared<test::VirtualClock>();
    std::atomic<int> loop_passes = 0;
    PollerOptions options{virtual_clock, [&] { ++loop_passes; }, {}, {}};
    options.doorbell_period = 1min;
    poller =
        std::make_unique<BacklogPoller>(current_config(), NewUnreadCallback{}, PollDoneCallback{}, options);
    poller->start();
    ASSERT_TRUE(test::eventually([&] { return loop_passes == 1 && feed_requests() == 1; }));
    ASSERT_TRUE(virtual_clock->await_waits(2)); // the loop's wait and the doorbell's

    // The doorbell's next round holds the poll lock through a slow answer...
    fake->set_fault(FEED, {.delay_ms = 1500});
    virtual_clock->advance(1min);
    ASSERT_TRUE(test::eventually([&] { return feed_requests() == 2; }));
    // ...when the loop's pass falls due: it runs once the round is over.
    virtual_clock->advance(4min);
    EXPECT_TRUE(test::eventually([&] { return loop_passes == 2; }));
}

TEST_F(Doorbell, AFeedThatIsNotForUsFallsBackToTheIntervalWithOneLogLine) {
    add_project("PA", 10);
    add_project("PC", 20, "", "beta");
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    const Case cases[] = {
        {"403", {.status = 403}},
        {"404", {.status = 404}},
        {"not a list", {.json_body = R"({"activities": []})"}},
        {"an update without its project", {.json_body = R"([{"id": 7, "type": 2}])"}},
        {"not JSON", {.not_json = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        fake->set_fault("acme." + std::string(PRIMARY_DOMAIN), FEED, c.fault);
        {
            std::lock_guard lock(mutex);
            doorbell_outcomes.clear();
        }
        start(200ms);
        ASSERT_TRUE(await_rounds(3, "beta")); // the other space goes on
        EXPECT_EQ(feed_requests("acme"), 1) << "asked once, then the interval alone";
        int lines = 0;
        for (const auto& text : log.errors())
            if (text.find("[acme]") != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1);
        for (const auto& o : outcomes_seen())
            for (const auto& s : o.spaces)
                EXPECT_EQ(s.fault, FaultKind::None) << "no visible fault";
        ASSERT_TRUE(poller->shutdown());
        poller.reset();
        fake->clear_faults();
        fake->reset_counters();
        done = 0;
    }
}

// A feed that fell back is asked again once an hour has passed on the poller's clock: when it
// answers, the doorbell works for that space again; when not, another hour.
TEST_F(Doorbell, AFeedThatFellBackIsAskedAgainAfterAnHour) {
    add_project("PA", 10);
    add_project("PC", 20, "", "beta");
    fake->set_fault("acme." + std::string(PRIMARY_DOMAIN), FEED, {.status = 404});
    auto virtual_clock = std::make_shared<test::VirtualClock>();
    PollerOptions options{virtual_clock, [] {}, {}, {}}; // the loop's passes ask nothing
    options.doorbell_period = 1min;
    poller =
        std::make_unique<BacklogPoller>(current_config(), NewUnreadCallback{}, PollDoneCallback{}, options);
    // A round is over when beta (asked after acme) was asked and the doorbell waits again
    // beside the loop.
    auto round_over = [&](int beta_before) {
        return test::eventually([&] { return feed_requests("beta") > beta_before; }) &&
               test::eventually([&] { return virtual_clock->waiting() == 2; });
    };
    auto round_after = [&](std::chrono::minutes d) {
        const int beta = feed_requests("beta");
        virtual_clock->advance(d);
        return round_over(beta);
    };
    auto fall_back_lines = [&] {
        int n = 0;
        for (const auto& text : log.errors())
            if (text.find("[acme]") != std::string::npos) ++n;
        return n;
    };
    poller->start();
    ASSERT_TRUE(round_over(0));
    EXPECT_EQ(feed_requests("acme"), 1);
    EXPECT_EQ(fall_back_lines(), 1);

    ASSERT_TRUE(round_after(59min));
    EXPECT_EQ(feed_requests("acme"), 1) << "within the hour: the interval alone";
    ASSERT_TRUE(round_after(1min));
    EXPECT_EQ(feed_requests("acme"), 2) << "an hour on: asked again";
    EXPECT_EQ(fall_back_lines(), 2) << "one line per fall-back";

    // Still not for us at the retry: another hour.
    fake->clear_faults();
    ASSERT_TRUE(round_after(59min));
    EXPECT_EQ(feed_requests("acme"), 2);
    ASSERT_TRUE(round_after(1min));
    EXPECT_EQ(feed_requests("acme"), 3) << "answers: where the news begins is learnt";
    ASSERT_TRUE(round_after(1min));
    EXPECT_EQ(feed_requests("acme"), 4) << "asked every period again";
    EXPECT_EQ(fall_back_lines(), 2);

    // And it rings for a change again.
    fake->reset_counters();
    fake->add_comment("acme", "PA-2", "戻りました");
    ASSERT_TRUE(round_after(1min));
    EXPECT_TRUE(test::eventually([&] { return issue_lists("acme") == 1; })) << "the turn of PA";
}

// One 429 from the feed, its limit spent until `reset`.
fake::Fault feed_refused_until(std::chrono::system_clock::time_point reset) {
    const auto epoch = std::chrono::duration_cast<std::chrono::seconds>(reset.time_since_epoch()).count();
    return {.status = 429,
            .times = 1,
            .headers = {{"X-RateLimit-Limit", "60"},
                        {"X-RateLimit-Remaining", "0"},
                        {"X-RateLimit-Reset", std::to_string(epoch)}}};
}

// The doorbell's all-clear, once its feed answers again, speaks for the feed alone: a fault a
// pass reported since (the issue lists failing) stays on the health board.
TEST_F(Doorbell, ItsAllClearLeavesAFaultAPassReportedSince) {
    add_project("PA", 10);
    start(100ms, 1);
    const auto reset = std::chrono::system_clock::now() + 2s;
    fake->set_fault(FEED, feed_refused_until(reset));
    auto told = [&](FaultKind fault) {
        return [this, fault] {
            for (const auto& o : outcomes_seen())
                for (const auto& s : o.spaces)
                    if (s.fault == fault) return true;
            return false;
        };
    };
    ASSERT_TRUE(test::eventually(told(FaultKind::RateLimited)));
    // While the feed waits for its reset, a pass finds the issue lists failing.
    fake->set_fault("/api/v2/issues", {.status = 503});
    pass();
    ASSERT_TRUE(told(FaultKind::ServiceError)());
    const std::size_t after_pass = outcomes_seen().size();
    // The reset: the feed answers, and the doorbell says so.
    ASSERT_TRUE(test::eventually([&] {
        const auto o = outcomes_seen();
        return o.size() > after_pass && o.back().spaces.size() == 1 &&
               o.back().spaces[0].fault == FaultKind::None;
    }));
    const auto seen = outcomes_seen();
    EXPECT_TRUE(seen.back().partial);
    EXPECT_TRUE(seen.back().spaces[0].from_feed);
    // Every outcome in the order the owner gets them.
    health::Board board;
    for (const PassOutcome& o : seen)
        board.apply(o);
    ASSERT_TRUE(board.space_state("acme"));
    EXPECT_EQ(board.space_state("acme")->kind, FaultKind::ServiceError);
}

TEST_F(Doorbell, ARefusedKeyIsTheSameStateAsAPasssAndMendsWhenItAnswers) {
    add_project("PA", 10);
    start(200ms, 1);
    fake->refuse_key("acme");
    ASSERT_TRUE(test::eventually([&] {
        for (const auto& o : outcomes_seen())
            if (!o.spaces.empty() && o.spaces[0].fault == FaultKind::KeyRefused) return o.partial;
        return false;
    }));
    EXPECT_EQ(done, 1) << "told by the doorbell, not by a pass";
    EXPECT_TRUE(test::eventually([&] { return turns_done >= 1; })) << "the windows hear of it";
    fake->reset_states();
    EXPECT_TRUE(test::eventually([&] {
        const auto o = outcomes_seen();
        return o.back().spaces.size() == 1 && o.back().spaces[0].fault == FaultKind::None;
    }));
}

TEST_F(Doorbell, A429OnTheFeedWaitsForTheReset) {
    add_project("PA", 10);
    start(100ms, 1);
    const auto reset = std::chrono::system_clock::now() + 2s;
    fake->set_fault(FEED, feed_refused_until(reset));
    const int before = feed_requests();
    ASSERT_TRUE(test::eventually([&] { return feed_requests() > before; }));
    const auto refused = Clock::now();
    fake->reset_counters();
    ASSERT_TRUE(test::eventually([&] { return feed_requests() >= 1; }));
    const auto asked_again = Clock::now();
    // Not before the reset the reply named (whole seconds, plus the gate's second).
    EXPECT_GE(asked_again - refused, 1s);
    EXPECT_GE(std::chrono::system_clock::now(), reset);
    bool told = false;
    for (const auto& o : outcomes_seen())
        for (const auto& s : o.spaces)
            if (s.fault == FaultKind::RateLimited && s.retry_at) told = true;
    EXPECT_TRUE(told) << "the same rate-limited state a pass reports";
}

TEST(DoorbellFeed, ReadsWhatRings) {
    using detail::read_feed;
    const Json page = Json::parse(R"([{"id": 12, "project": {"id": 10}}, {"id": 11, "project": {"id": 11}},
                                      {"id": 9, "project": {"id": 12}}])");
    struct Case {
        const char* name;
        Json body;
        std::optional<std::int64_t> known;
        bool readable;
        std::optional<std::int64_t> newest;
        std::set<std::int64_t> projects;
    };
    const Case cases[] = {
        {"first request: learns the newest only", page, std::nullopt, true, 12, {}},
        {"newer than known ring", page, 10, true, 12, {10, 11}},
        {"older ones (a minId overlooked) do not", page, 11, true, 12, {10}},
        {"nothing new", Json::array(), 12, true, 12, {}},
        {"empty on the first request", Json::array(), std::nullopt, true, std::nullopt, {}},
        {"an object", Json::object(), 5, false, std::nullopt, {}},
        {"an id that is text",
         Json::parse(R"([{"id": "12", "project": {"id": 10}}])"),
         5,
         false,
         std::nullopt,
         {}},
        {"a project without id", Json::parse(R"([{"id": 12, "project": {}}])"), 5, false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ring = read_feed(c.body, c.known);
        EXPECT_EQ(ring.readable, c.readable);
        if (!c.readable) continue;
        EXPECT_EQ(ring.newest, c.newest);
        EXPECT_EQ(ring.project_ids, c.projects);
        EXPECT_FALSE(ring.flood);
    }
    Json full = Json::array();
    for (int i = 0; i < 100; ++i)
        full.push_back({{"id", 200 - i}, {"project", {{"id", 10}}}});
    EXPECT_TRUE(read_feed(full, 100).flood);
    EXPECT_FALSE(read_feed(full, 101).flood) << "99 new ones fit in the page";
    EXPECT_FALSE(read_feed(full, std::nullopt).flood) << "a first request rings for nothing";
}

} // namespace
} // namespace kanvio
