// The poll pass end to end: a real store in a temporary home, the service client over real
// TLS against the fake service, and real pacing between requests.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "support/poller_pass_fixture.hpp"
#include "support/poller_virtual_clock.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using namespace test::pass;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using PollPass = PollPassFixture;
TEST_F(PollPass, NeverSyncedProjectCountsTheLastDayAndGetsAMark) {
    serve(scenario({issue(101, 10, "PA-1", "now-1h", {comment(501, "now-30m"), comment(500, "now-2d")}),
                    issue(102, 10, "PA-2", "now-25h", {comment(502, "now-25h")})}));
    add_project("PA", 10);
    const auto before = timeutil::now();
    pass();
    const auto after = timeutil::now();

    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", 501)));
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1"));
    EXPECT_EQ(unread("PA-1")->oldestUnreadCommentId, 501);
    EXPECT_THAT(comment_paths(), ElementsAre("/api/v2/issues/101/comments"));
    EXPECT_THAT(log.infos(), ElementsAre("Fetching [acme] PA", "Got 2 issues for PA"));
    EXPECT_THAT(log.errors(), IsEmpty());
    EXPECT_EQ(done, 1);

    const auto mark = db::get_last_sync("PA");
    ASSERT_TRUE(mark);
    EXPECT_THAT(*mark, ::testing::EndsWith("+00:00"));
    const auto t = BacklogPoller::_parse_dt(*mark);
    ASSERT_TRUE(t);
    // The service's clock: its reply's Date, less the round trip (a second, rounded up), the
    // second of its whole-second times and the margin for updates stamped before they show.
    EXPECT_GE(*t, std::chrono::floor<std::chrono::seconds>(before) - 3s - 3min);
    EXPECT_LE(*t, after - 3min);

    // The next pass starts from the mark: nothing new, no comment list asked for.
    fake->reset_counters();
    pass();
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_THAT(comment_paths(), IsEmpty());
    EXPECT_EQ(done, 2);
}

TEST_F(PollPass, OnlyTimesStrictlyLaterThanTheMarkAreNew) {
    serve(scenario({issue(202, 10, "PA-2", "2025-01-10T08:00:05Z",
                          {comment(603, "2025-01-10T08:00:05Z"), comment(602, "2025-01-10T08:00:01Z"),
                           comment(601, "2025-01-10T08:00:00Z")}),
                    issue(201, 10, "PA-1", "2025-01-10T08:00:00Z", {comment(600, "2025-01-10T08:00:00Z")})}));
    add_project("PA", 10);
    db::update_last_sync("PA", "2025-01-10T08:00:00+00:00");
    pass();
    // c3, c2 new and listed newest first: the oldest new one is c2; c1 lies on the mark.
    EXPECT_THAT(announced, ElementsAre(announcement("PA-2", "PA", 602)));
    EXPECT_THAT(comment_paths(), ElementsAre("/api/v2/issues/202/comments"));
}

TEST_F(PollPass, ASyncMarkWithoutOffsetIsLocalTime) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    serve(scenario(
        {issue(302, 10, "PA-2", "2025-01-10T08:00:01Z"), issue(301, 10, "PA-1", "2025-01-10T07:59:59Z")}));
    add_project("PA", 10);
    db::update_last_sync("PA", "2025-01-10T17:00:00"); // 08:00:00 UTC
    pass();
    if (old_tz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_THAT(unread_keys(), ElementsAre("PA-2"));
}

TEST_F(PollPass, AMarkFromAnEarlierRunReachesBeyondTheLastDay) {
    serve(scenario({issue(401, 10, "PA-1", "now-2d"), issue(402, 10, "PA-2", "now-4d")}));
    add_project("PA", 10);
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 72h));
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt)));
}

struct NotifiedCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const NotifiedCase& c) { return o << c.name; }
    std::optional<std::int64_t> user_id;
    const char* configured_target;
    const char* project_target;
    bool filed;
};

class PollPassNotified : public PollPass, public ::testing::WithParamInterface<NotifiedCase> {};

TEST_P(PollPassNotified, FlagComesFromNewCommentsThatNotifiedTheWorkspaceUser) {
    const NotifiedCase& c = GetParam();
    // Only c3 notifies user 1; c0 notifies user 1 too, but is older than the window.
    serve(scenario({issue(501, 10, "PA-1", "now-10m",
                          {comment(703, "now-10m", {1, 2}), comment(702, "now-20m"),
                           comment(701, "now-30m", {2}), comment(700, "now-30h", {1})})}));
    add_project("PA", 10, c.project_target);
    config["notifyTarget"] = c.configured_target;
    if (c.user_id)
        config["workspaces"][0]["userId"] = *c.user_id;
    else
        config["workspaces"][0].erase("userId");
    pass();
    if (c.filed) {
        EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", 701)));
        EXPECT_EQ(unread("PA-1")->oldestUnreadCommentId, 701);
    } else {
        EXPECT_THAT(announced, IsEmpty());
        EXPECT_THAT(unread_keys(), IsEmpty());
    }
    EXPECT_EQ(done, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PollPassNotified,
                         ::testing::Values(NotifiedCase{"NotifiedUser", 1, "notified", "", true},
                                           NotifiedCase{"OtherUser", 3, "notified", "", false},
                                           NotifiedCase{"NoUserId", std::nullopt, "notified", "", false},
                                           NotifiedCase{"NoUserIdUnderAll", std::nullopt, "all", "", true},
                                           NotifiedCase{"ProjectTargetWins", std::nullopt, "all", "notified",
                                                        false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(PollPass, AChangeWithoutANewCommentIsFiledWithoutCommentIdAndUnnotified) {
    serve(scenario({issue(601, 10, "PA-1", "now-1h", {comment(801, "now-30h", {1})}),
                    issue(611, 11, "PB-1", "now-1h", {comment(811, "now-30h", {1})})}));
    add_project("PA", 10, "all");
    add_project("PB", 11, "notified");
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt)));
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1"));
    EXPECT_EQ(unread("PA-1")->oldestUnreadCommentId, std::nullopt);
}

fake::Fault status_fault(int status) {
    fake::Fault f;
    f.status = status;
    return f;
}

fake::Fault shaped_fault(bool not_json, bool drop) {
    fake::Fault f;
    f.not_json = not_json;
    f.drop = drop;
    return f;
}

struct ListFault {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const ListFault& c) { return o << c.name; }
    fake::Fault fault;
};

class PollPassListFault : public PollPass, public ::testing::WithParamInterface<ListFault> {};

TEST_P(PollPassListFault, IsLoggedTheNextProjectIsPolledAndTheMissedWindowComesNextPass) {
    serve(scenario({issue(701, 10, "PA-1", "now-1h"), issue(711, 11, "PB-1", "now-1h")}));
    add_project("PA", 10);
    add_project("PB", 11);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 2h);
    db::update_last_sync("PA", old_mark);
    fake::Fault f = GetParam().fault;
    f.times = 1; // only PA's list, the first request of the pass
    fake->set_fault("/api/v2/issues", f);

    pass();
    EXPECT_THAT(log.errors(),
                ElementsAre(StartsWith("Fetch error (PA): "), "Sync mark held (PA) since " + old_mark));
    EXPECT_THAT(announced, ElementsAre(announcement("PB-1", "PB", std::nullopt)));
    EXPECT_EQ(db::get_last_sync("PA"), old_mark); // kept: its window was not covered
    EXPECT_TRUE(db::get_last_sync("PB"));
    EXPECT_EQ(done, 1);

    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PB-1", "PB", std::nullopt),
                                       announcement("PA-1", "PA", std::nullopt)));
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    EXPECT_EQ(log.errors().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, PollPassListFault,
                         ::testing::Values(ListFault{"ServerError", status_fault(503)},
                                           ListFault{"NotJson", shaped_fault(true, false)},
                                           ListFault{"Dropped", shaped_fault(false, true)}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(PollPass, AFailedCommentListStillFilesTheIssue) {
    serve(scenario({issue(801, 10, "PA-1", "now-1h", {comment(901, "now-30m", {1})}),
                    issue(811, 11, "PB-1", "now-1h", {comment(911, "now-30m", {1})})}));
    add_project("PA", 10, "all");
    add_project("PB", 11, "notified");
    fake->set_fault("/api/v2/issues/8", status_fault(500)); // both comment lists, not the issue lists
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt)));
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1")); // PB-1 waits for its comments
    EXPECT_THAT(log.errors(), ElementsAre(AllOf(StartsWith("Comment fetch failed: "), HasSubstr("500")),
                                          StartsWith("Fetch error (PA): issue PA-1 is put aside"),
                                          StartsWith("Comment fetch failed: "),
                                          StartsWith("Fetch error (PB): issue PB-1 is put aside")));
    // What the comments would have told is not lost, and nothing holds either mark: both
    // issues wait on the put-aside list.
    EXPECT_TRUE(db::get_last_sync("PA"));
    EXPECT_TRUE(db::get_last_sync("PB"));
    EXPECT_EQ(db::get_put_aside("acme", "PA").size() + db::get_put_aside("acme", "PB").size(), 2u);

    fake->clear_faults();
    announced.clear();
    clock->wall_ahead = 1min; // their retry time
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PB-1", "PB", 911))); // PA-1 is not announced twice
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1", "PB-1"));
    EXPECT_EQ(unread("PA-1")->oldestUnreadCommentId, 901);
    EXPECT_TRUE(db::get_put_aside("acme", "PA").empty());
    EXPECT_TRUE(db::get_put_aside("acme", "PB").empty());
}

TEST_F(PollPass, OneBadIssueHidesNoOtherAndHoldsNothing) {
    Json bad = issue(902, 10, "PA-2", "now-2h");
    bad.erase("issueType"); // the store refuses it
    serve(scenario({issue(901, 10, "PA-1", "now-1h"), bad, issue(903, 10, "PA-3", "now-3h"),
                    issue(904, 10, "PA-4", "garbage")}));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 5h);
    db::update_last_sync("PA", old_mark);
    on_announce = [](const std::string& key) {
        if (key == "PA-1") throw std::runtime_error("the window is gone");
    };
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt),
                                       announcement("PA-3", "PA", std::nullopt)));
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1", "PA-3"));
    // The list is sorted by `updated` as text, so "garbage" comes first. What the store could
    // not file waits on the put-aside list; PA-1 was filed, only telling it failed.
    EXPECT_THAT(log.errors(), ElementsAre(AllOf(StartsWith("Fetch error (PA): "), HasSubstr("garbage")),
                                          StartsWith("Fetch error (PA): issue PA-4 is put aside"),
                                          "Fetch error (PA): the window is gone",
                                          AllOf(StartsWith("Fetch error (PA): "), HasSubstr("issueType")),
                                          StartsWith("Fetch error (PA): issue PA-2 is put aside")));
    EXPECT_NE(db::get_last_sync("PA"), old_mark);

    // Once the service sends it whole, its retry files it as the list now gives it, and only
    // it is announced.
    fake->update([](Json& s) {
        for (auto& i : s["spaces"][0]["issues"])
            if (i["id"] == 902) i["issueType"] = {{"id", 1}, {"name", "タスク"}};
    });
    clock->wall_ahead = 1min;
    pass();
    EXPECT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced.back(), announcement("PA-2", "PA", std::nullopt));
    const auto aside = db::get_put_aside("acme", "PA");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].id, 904);
}

TEST_F(PollPass, AHeldMarkNeverBringsBackWhatWasRead) {
    // PA-1 changed 35 days ago and was read. PA's turn has not completed for 40 days (PA-2's
    // comment list keeps dropping the connection), so every pass lists PA-1 again.
    serve(scenario({issue(1901, 10, "PA-1", "now-35d", {comment(950, "now-35d")}),
                    issue(1902, 10, "PA-2", "now-1h", {comment(951, "now-1h")})}));
    add_project("PA", 10);
    const std::string mark = timeutil::utc_iso(timeutil::now() - std::chrono::days(40));
    db::update_last_sync("PA", mark);
    db::mark_issue_as_read(1901, fake->scenario()["spaces"][0]["issues"][0]["updated"].get<std::string>());
    fake->set_fault("/api/v2/issues/1902/comments", shaped_fault(false, true)); // the connection drops
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        log.clear();
        pass();
        EXPECT_THAT(unread_keys(), ::testing::IsEmpty());
        EXPECT_THAT(announced, ::testing::IsEmpty());
        EXPECT_EQ(db::get_last_sync("PA"), mark);
        EXPECT_TRUE(db::get_issue_read_state(1901));
        EXPECT_THAT(log.errors(),
                    ElementsAre(StartsWith("Comment fetch failed: "), "Sync mark held (PA) since " + mark));
    }
    // What was read at that very update needs no comment list either.
    EXPECT_THAT(comment_paths(), ::testing::Each("/api/v2/issues/1902/comments"));
}

TEST_F(PollPass, AnUpdateMadeDuringTheTurnIsFoundByTheNextPass) {
    serve(scenario({issue(1001, 10, "PA-1", "now-1h"), issue(1002, 10, "PA-2", "now-30h")}));
    add_project("PA", 10);
    // PA-2 changes after the issue list was sent, while the turn goes on.
    on_announce = [this](const std::string& key) {
        if (key != "PA-1") return;
        fake->update([](Json& s) { s["spaces"][0]["issues"][1]["updated"] = fake::now_text(); });
    };
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt)));
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt),
                                       announcement("PA-2", "PA", std::nullopt)));
}

TEST_F(PollPass, NotificationsOffFillTheLedgerWithoutCallbacksAndOldReadStatesGo) {
    serve(scenario({issue(1101, 10, "PA-1", "now-1h"), issue(1102, 10, "PA-2", "now-2h")}));
    add_project("PA", 10);
    config["enableDesktopNotification"] = false;
    db::mark_issue_as_read(7, timeutil::local_iso(timeutil::now() - std::chrono::days(31)));
    db::mark_issue_as_read(8, timeutil::local_iso(timeutil::now() - std::chrono::days(29)));
    pass();
    EXPECT_THAT(announced, IsEmpty());
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1", "PA-2"));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(db::get_issue_read_state(7));
    EXPECT_TRUE(db::get_issue_read_state(8));
}

TEST_F(PollPass, PausedNoWorkspacesOrNoProjectsReturnWithoutTheDoneCallback) {
    serve(scenario({issue(1201, 10, "PA-1", "now-1h")}));
    config["isPollingPaused"] = true;
    add_project("PA", 10);
    pass();
    config["isPollingPaused"] = false;
    config["workspaces"] = Json::array();
    pass();
    config.erase("workspaces");
    pass();
    EXPECT_EQ(done, 0);
    EXPECT_THAT(fake->requests(), IsEmpty());
    EXPECT_FALSE(db::get_last_sync("PA"));

    SetUp(); // workspaces again
    db::delete_project("PA");
    pass();
    EXPECT_EQ(done, 0);
    EXPECT_THAT(fake->requests(), IsEmpty());
}

TEST_F(PollPass, ProjectsWithoutWorkspaceAreSkippedButCountForThePause) {
    serve(scenario({issue(1301, 10, "PA-1", "now-1h"), issue(1311, 11, "PB-1", "now-1h")}));
    add_project("PX", 99, "", "elsewhere");
    add_project("PA", 10);
    add_project("PB", 11);
    // An empty space key is skipped; of two workspaces of one space the later one wins.
    config["workspaces"] = {{{"space", "acme"}, {"apiKey", "wrong-key"}, {"userId", 1}},
                            {{"space", ""}, {"apiKey", "x"}},
                            {{"space", "acme"}, {"apiKey", KEY}, {"userId", 1}, {"domain", PRIMARY_DOMAIN}}};
    // This one test keeps the pacing in real time: the pauses are really slept.
    clock->sleeps = true;
    const auto started = std::chrono::steady_clock::now();
    pass();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1600ms);
    EXPECT_THAT(clock->pauses(), ElementsAre(500, 300, 500, 300));
    EXPECT_THAT(log.infos(), ElementsAre("Fetching [acme] PA", "Got 1 issues for PA", "Fetching [acme] PB",
                                         "Got 1 issues for PB"));
    EXPECT_THAT(log.errors(), IsEmpty());
    EXPECT_FALSE(db::get_last_sync("PX"));
    EXPECT_EQ(announced.size(), 2u);
}

struct DomainCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const DomainCase& c) { return o << c.name; }
    const char* workspace_domain;
    const char* project_domain;
    const char* expected;
};

class PollPassDomain : public PollPass, public ::testing::WithParamInterface<DomainCase> {};

TEST_P(PollPassDomain, WorkspaceDomainElseProjectDomainElsePrimary) {
    const DomainCase& c = GetParam();
    serve(scenario({issue(1401, 10, "PA-1", "now-1h")}, c.expected));
    add_project("PA", 10, "", "acme", c.project_domain);
    config["workspaces"][0]["domain"] = c.workspace_domain;
    pass();
    std::vector<std::string> hosts;
    for (const auto& r : fake->requests())
        hosts.push_back(r.host);
    EXPECT_THAT(hosts, ElementsAre(std::string("acme.") + c.expected, std::string("acme.") + c.expected));
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt, c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, PollPassDomain,
                         ::testing::Values(DomainCase{"Workspace", SECONDARY_DOMAIN, PRIMARY_DOMAIN,
                                                      SECONDARY_DOMAIN},
                                           DomainCase{"Project", "", SECONDARY_DOMAIN, SECONDARY_DOMAIN},
                                           DomainCase{"Primary", "", "", PRIMARY_DOMAIN}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(PollPass, AnErrorWritingAMarkLeavesThePassAfterTheDoneCallback) {
    serve(scenario({issue(1501, 10, "PA-1", "now-1h")}));
    add_project("PA", 10);
    // The store disappears during the turn: its mark cannot be written.
    on_announce = [](const std::string&) {
        const auto db_file = std::filesystem::path(get_db_path());
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(db_file.string() + suffix);
        std::filesystem::create_directory(db_file);
    };
    EXPECT_THROW(pass(), Error);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(announced.size(), 1u);

    // Listing the projects fails before the guarded part: no done-callback.
    EXPECT_THROW(pass(), Error);
    EXPECT_EQ(done, 1);
}

TEST_F(PollPass, AnEmptyOrUnreadableMarkCountsAsNoneAndIsReplaced) {
    serve(scenario({issue(1801, 10, "PA-1", "now-1h"), issue(1802, 10, "PA-2", "now-30h"),
                    issue(1811, 11, "PB-1", "now-1h"), issue(1812, 11, "PB-2", "now-30h")}));
    add_project("PA", 10);
    add_project("PB", 11);
    db::update_last_sync("PA", "");
    db::update_last_sync("PB", "yesterday-ish");
    pass();
    // An unreadable mark is read as none: the last day is looked at (it used to be replaced by
    // the time of the pass, and what changed since the mark was lost).
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt),
                                       announcement("PB-1", "PB", std::nullopt)));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_THAT(log.errors()[0],
                AllOf(StartsWith("Sync mark of PB is unreadable"), HasSubstr("yesterday-ish")));
    EXPECT_THAT(log.infos(), ElementsAre("Fetching [acme] PA", "Got 2 issues for PA", "Fetching [acme] PB",
                                         "Got 2 issues for PB"));
    // Left as it was, the unreadable mark would stop the project for good.
    const auto mark = db::get_last_sync("PB");
    ASSERT_TRUE(mark);
    EXPECT_TRUE(BacklogPoller::_parse_dt(*mark));
    EXPECT_TRUE(BacklogPoller::_parse_dt(db::get_last_sync("PA").value()));
}

TEST_F(PollPass, StartedAndTriggeredPassesRunOnTheirOwnThreads) {
    serve(scenario({issue(1601, 10, "PA-1", "now-1h")}));
    add_project("PA", 10);
    make_poller().start();
    ASSERT_TRUE(test::eventually([&] { return done == 1; }));
    EXPECT_EQ(thread_of_done(), "BacklogPoller");
    poller->trigger_now();
    ASSERT_TRUE(test::eventually([&] { return done == 2; }));
    EXPECT_EQ(thread_of_done(), "BacklogPollOnce");
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt)));
    poller->stop();
    EXPECT_TRUE(test::eventually([] {
        return test::count_threads_named("BacklogPoller") + test::count_threads_named("BacklogPollOnce") == 0;
    }));
}

// Every request of a pass, and of the next pass on another thread, goes over the one
// connection the first request made: one TLS handshake for all of them.
TEST_F(PollPass, APassAndTheNextOnAnotherThreadAskOverOneConnection) {
    serve(scenario({issue(1801, 10, "PA-1", "now-1h", {comment(1901, "now-50m")}),
                    issue(1802, 10, "PA-2", "now-2h", {comment(1902, "now-90m")}),
                    issue(1803, 11, "PB-1", "now-3h", {comment(1903, "now-150m")})}));
    add_project("PA", 10);
    add_project("PB", 11);
    make_poller().start();
    ASSERT_TRUE(test::eventually([&] { return done == 1; }));
    fake->add_comment("acme", "PB-1", "later");
    poller->trigger_now();
    ASSERT_TRUE(test::eventually([&] { return done == 2; }));
    poller->stop();

    const auto requests = fake->requests();
    // Two issue lists and three comment lists, then two issue lists and one comment list.
    ASSERT_EQ(requests.size(), 8u);
    for (const auto& r : requests)
        EXPECT_EQ(r.remote_port, requests.front().remote_port) << r.path;
    EXPECT_EQ(fake->connections(), 1);
    EXPECT_EQ(fake->handshakes(), 1);
    EXPECT_EQ(announced.size(), 4u);
}

TEST_F(PollPass, ShutdownEndsAPassWaitingForTheServiceAndJoinsEveryThread) {
    serve(scenario({issue(1701, 10, "PA-1", "now-1h")}));
    add_project("PA", 10);
    fake::Fault slow;
    slow.delay_ms = 30'000; // far beyond the join limit: only an aborted transfer ends in time
    fake->set_fault("/api/v2/issues", slow);
    make_poller().start();
    poller->trigger_now(); // a triggered pass waits for the lock meanwhile
    ASSERT_TRUE(test::eventually([&] { return !fake->requests().empty(); }));
    ASSERT_EQ(fake->requests().front().path, "/api/v2/issues");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(poller->shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(test::count_threads_named("BacklogPoller") + test::count_threads_named("BacklogPollOnce"), 0);
    EXPECT_EQ(done, 1) << "the aborted pass still reports, the waiting one never ran";
    EXPECT_FALSE(db::get_last_sync("PA")) << "an aborted turn leaves no mark";
}

TEST(PollerLog, ErrorLinesGoToStderrAsBareTextAndInfoLinesNowhere) {
    ::testing::internal::CaptureStderr();
    log::Channel("poller").info("Fetching [acme] PA");
    log::Channel("poller").error("Fetch error (PA): boom");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fetch error (PA): boom\n");
}

} // namespace
} // namespace kanvio
