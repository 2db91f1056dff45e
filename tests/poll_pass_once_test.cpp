// Every update told once and none lost: comments counted once whatever later updates list
// them again, issues whose comments fail put aside without holding their project, and a
// hung service that ends the turn instead of holding every check.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/poll/health.hpp"
#include "core/poll/poll_turn.hpp"
#include "core/store/sqlite.hpp"
#include "support/poller_pass_fixture.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using namespace test::pass;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using PollPassOnce = PollPassFixture;

// `count` changed issues of PA (project 10), ids from `first_id` + 1, PA-1 the newest at
// `newest_ago` seconds and each next one `step` seconds older (0: all at one time).
Json pa_issues(int count, std::int64_t first_id, int newest_ago, int step = 1) {
    Json issues = Json::array();
    for (int i = 1; i <= count; ++i)
        issues.push_back(issue(first_id + i, 10, "PA-" + std::to_string(i), ago(newest_ago + step * i)));
    return issues;
}

Json* issue_in(Json& s, const std::string& key) {
    for (Json& i : s["spaces"][0]["issues"])
        if (i["issueKey"] == key) return &i;
    return nullptr;
}

// ---- a comment is told once --------------------------------------------------------------

struct OnceCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const OnceCase& c) { return o << c.name; }
    std::string target;
    bool read_between = false; // the user opens the card after the first popup
    bool restart = false;      // a new poller (a restart) before the status change
    // What was told after each step: the comment, the status change 30 s later, a new
    // comment that notifies me.
    std::vector<std::vector<std::optional<std::int64_t>>> told;
    std::int64_t anchor; // where the card reads from at the end
};

class PollPassCommentOnce : public PollPassOnce, public ::testing::WithParamInterface<OnceCase> {};

// A comment that notified me, then a change of the same issue without a comment 30 s later:
// the margin lists the issue again with the first comment still after the threshold. The
// comment is never counted twice: no second popup under "notified", and under "all" the
// status change is told as the new update it is, at no old comment.
TEST_P(PollPassCommentOnce, AndItsIssueChangingAgainTellsNothingOld) {
    const OnceCase& c = GetParam();
    serve(scenario({issue(601, 10, "PA-1", ago(40), {comment(9001, ago(40), {1})})}));
    add_project("PA", 10, c.target);
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));

    std::vector<std::vector<std::optional<std::int64_t>>> told;
    std::vector<std::size_t> requests;
    auto step = [&] {
        const std::size_t before = announced.size();
        fake->reset_counters();
        pass();
        requests.push_back(fake->requests().size());
        std::vector<std::optional<std::int64_t>> now;
        for (std::size_t i = before; i < announced.size(); ++i)
            now.push_back(announced[i].comment_id);
        told.push_back(now);
    };
    step();
    if (c.read_between) {
        const auto row = unread("PA-1");
        ASSERT_TRUE(row);
        db::mark_issue_as_read(row->id, row->updated);
    }
    if (c.restart) poller.reset();
    fake->update([](Json& s) {
        Json& i = *issue_in(s, "PA-1");
        i["status"] = {{"id", 2}, {"name", "処理中"}};
        i["updated"] = service_time(std::chrono::system_clock::now() - 10s);
    });
    step();
    fake->add_comment("acme", "PA-1", "to me again", {1});
    step();

    EXPECT_EQ(told, c.told);
    EXPECT_EQ(requests, (std::vector<std::size_t>{2, 2, 2})); // the list and one comment list each
    const auto row = unread("PA-1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->oldestUnreadCommentId, c.anchor);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PollPassCommentOnce,
    // Under "notified" the unread card keeps reading from the first mention; under "all" the
    // status change filed the issue anew (without a comment), so it reads from the new one.
    ::testing::Values(OnceCase{"Notified", "notified", false, false, {{9001}, {}, {9002}}, 9001},
                      OnceCase{"NotifiedReadBetween", "notified", true, false, {{9001}, {}, {9002}}, 9002},
                      OnceCase{"NotifiedAfterARestart", "notified", false, true, {{9001}, {}, {9002}}, 9001},
                      OnceCase{"All", "all", false, false, {{9001}, {std::nullopt}, {9002}}, 9002},
                      OnceCase{"AllReadBetween", "all", true, false, {{9001}, {std::nullopt}, {9002}}, 9002}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---- put aside, never settled --------------------------------------------------------------

// The comments of PA-1 (a mention, target "notified") answer 500 for ten minutes while PA-2
// changes every minute. PA-2 is filed each minute and the mark moves; PA-1 waits on the
// put-aside list, is asked again a minute, two and four minutes later and then every five,
// and is told once it answers.
TEST_F(PollPassOnce, AnIssueWhoseCommentsFailIsPutAsideAndToldOnceTheyAnswer) {
    serve(scenario({issue(611, 10, "PA-1", ago(70), {comment(9101, ago(70), {1})}),
                    issue(612, 10, "PA-2", ago(65), {comment(9102, ago(65), {1})})}));
    add_project("PA", 10, "notified");
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));
    fake->set_fault("/api/v2/issues/611/comments", {.status = 500});

    struct Minute {
        int minute;
        std::size_t asked_pa1; // comment lists of PA-1 in that pass
        std::vector<std::string> told;
    };
    std::vector<Minute> seen;
    for (int minute = 0; minute <= 13; ++minute) {
        SCOPED_TRACE(minute);
        clock->wall_ahead = std::chrono::minutes(minute);
        if (minute == 10) fake->clear_faults();
        if (minute > 0) {
            fake->add_comment("acme", "PA-2", "minute " + std::to_string(minute), {1});
        }
        const std::size_t before = announced.size();
        fake->reset_counters();
        pass();
        Minute m{minute, 0, {}};
        for (const auto& path : comment_paths())
            if (path == "/api/v2/issues/611/comments") ++m.asked_pa1;
        for (std::size_t i = before; i < announced.size(); ++i)
            m.told.push_back(announced[i].issue_key);
        seen.push_back(m);
        // PA-2's update never waits for PA-1: the mark moves every pass.
        const auto now_mark = db::get_last_sync("PA");
        ASSERT_TRUE(now_mark);
        EXPECT_GT(*BacklogPoller::_parse_dt(*now_mark), timeutil::now() - 5min);
    }
    std::vector<int> asked_at;
    std::vector<int> pa1_told_at;
    for (const Minute& m : seen) {
        if (m.asked_pa1 > 0) asked_at.push_back(m.minute);
        EXPECT_THAT(m.told, Contains("PA-2")) << "minute " << m.minute;
        if (std::count(m.told.begin(), m.told.end(), "PA-1") > 0) pa1_told_at.push_back(m.minute);
    }
    EXPECT_EQ(asked_at, (std::vector<int>{0, 1, 3, 7, 12}));
    EXPECT_EQ(pa1_told_at, (std::vector<int>{12}));
    const auto told_pa1 = std::find_if(announced.begin(), announced.end(),
                                       [](const Announcement& a) { return a.issue_key == "PA-1"; });
    ASSERT_NE(told_pa1, announced.end());
    EXPECT_EQ(told_pa1->comment_id, 9101);
    EXPECT_TRUE(db::get_put_aside("acme", "PA").empty());
    EXPECT_THAT(log.errors(), Contains(HasSubstr("issue PA-1 is put aside")));
}

// Comments that never answer: after hours (not turns) the issue is filed without them, as
// unread even under "notified" (it may hold a mention), and the outcome and the log say so.
// A failure of the unreachable kind is not the issue's own and counts for nothing.
TEST_F(PollPassOnce, AnIssueWhoseCommentsNeverAnswerIsGivenUpAfterHoursAndShownUnread) {
    serve(scenario({issue(621, 10, "PA-1", ago(70), {comment(9201, ago(70), {1})})}));
    add_project("PA", 10, "notified");
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));
    fake->set_fault("/api/v2/issues/621/comments", {.status = 502});

    for (const auto at : {0min, 1min, 3min, 7min, 12min, 17min}) {
        clock->wall_ahead = at;
        pass();
    }
    EXPECT_TRUE(announced.empty()); // minutes of failures settle nothing
    ASSERT_EQ(db::get_put_aside("acme", "PA").size(), 1u);
    EXPECT_EQ(db::get_put_aside("acme", "PA")[0].failures, 6);

    clock->wall_ahead = 6h + 1min;
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt)));
    EXPECT_TRUE(unread("PA-1"));
    EXPECT_TRUE(db::get_put_aside("acme", "PA").empty());
    const auto outcome = last_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_THAT(outcome->spaces.at(0).projects.at(0).given_up, ElementsAre(HasSubstr("issue PA-1")));
    EXPECT_THAT(log.errors(), Contains(HasSubstr("the comments of issue PA-1 could not be read since")));
    pass();
    EXPECT_EQ(announced.size(), 1u);
}

// ---- a hung or dark service ends the turn -----------------------------------------------------

// 120 changed issues of PA whose comment lists hang: two time-outs in a row end PA's turn (its
// mark held), and PB's change is told right after instead of some twenty minutes later. The
// health names the failing project.
TEST_F(PollPassOnce, HangingCommentListsEndTheTurnAndTheOtherProjectIsToldAtOnce) {
    Json issues = pa_issues(120, 30000, 60);
    issues.push_back(issue(40001, 11, "PB-1", ago(30), {comment(9301, ago(30))}));
    serve(scenario(issues));
    add_project("PA", 10);
    add_project("PB", 11);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);
    db::update_last_sync("PB", old_mark);
    fake->set_fault("/api/v2/issues/3", {.delay_ms = 60'000}); // PA's comment lists only

    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> pb_told;
    on_announce = [&](const std::string& key) {
        if (key == "PB-1") pb_told = std::chrono::steady_clock::now() - started;
    };
    pass();
    ASSERT_TRUE(pb_told);
    EXPECT_LT(*pb_told, 90s);
    EXPECT_EQ(comment_paths().size(), 3u); // two that hung, PB-1's
    EXPECT_EQ(db::get_last_sync("PA"), old_mark);
    EXPECT_NE(db::get_last_sync("PB"), old_mark);
    EXPECT_TRUE(db::get_put_aside("acme", "PA").empty()); // not the issues' own failure

    const auto outcome = last_outcome();
    ASSERT_TRUE(outcome);
    health::Board board;
    board.apply(*outcome);
    const auto problems = board.problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].subject, (health::Subject{"acme", "PA"}));
    EXPECT_EQ(problems[0].state.kind, FaultKind::Unreachable);
}

// A service that refuses every connection costs two attempts, not one per project.
TEST_F(PollPassOnce, ADarkSpaceIsLeftAfterTwoUnreachableIssueLists) {
    serve(scenario({issue(651, 10, "PA-1", ago(30))}));
    add_project("PA", 10);
    add_project("PB", 11);
    add_project("PC", 12);
    fake->set_listening(false);
    pass();
    const auto outcome = last_outcome();
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->spaces.size(), 1u);
    EXPECT_EQ(outcome->spaces[0].fault, FaultKind::Unreachable);
    EXPECT_EQ(outcome->spaces[0].projects.size(), 2u);
    EXPECT_THAT(clock->pauses(), ElementsAre(500)); // one pause between the two, none after
}

// No pass holds the poll lock past its time limit: 40 changed issues whose comment lists each
// take five (virtual) seconds are read over four passes, none longer than the limit and one
// request; each is told once, and the project the first pass did not reach goes first in
// the next.
TEST_F(PollPassOnce, APassStopsAtItsTimeLimitAndTheNextGoesOnWhereItStopped) {
    Json issues = pa_issues(40, 50000, 60);
    issues.push_back(issue(60001, 11, "PB-1", ago(30)));
    serve(scenario(issues));
    add_project("PA", 10);
    add_project("PB", 11);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);
    db::update_last_sync("PB", old_mark);
    clock->set_on_pause([&](std::chrono::milliseconds d) {
        if (d == 300ms) clock->ahead = clock->ahead.load() + 5s; // each comment list
    });

    const std::regex of_pb("projectId(%5B%5D|\\[\\])=11(&|$)");
    std::vector<std::size_t> comment_lists;
    std::vector<std::string> first_asked;
    for (int round = 0; round < 6 && db::get_last_sync("PA") == old_mark; ++round) {
        fake->reset_counters();
        const auto began = clock->now();
        pass();
        EXPECT_LE(clock->now() - began, detail::PASS_TIME_LIMIT + 6s);
        comment_lists.push_back(comment_paths().size());
        for (const auto& r : fake->requests()) {
            if (r.path != "/api/v2/issues") continue;
            first_asked.push_back(std::regex_search(r.query, of_pb) ? "PB" : "PA");
            break;
        }
    }
    // 12 a pass; the second pass begins with PB (its one comment list) and goes on with PA.
    EXPECT_EQ(comment_lists, (std::vector<std::size_t>{12, 12, 12, 5}));
    // PB was not reached by the first and the third pass: it goes first in the next.
    EXPECT_EQ(first_asked, (std::vector<std::string>{"PA", "PB", "PA", "PB"}));
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    std::set<std::string> told;
    for (const auto& a : announced)
        told.insert(a.issue_key);
    EXPECT_EQ(told.size(), 41u);
    EXPECT_EQ(announced.size(), 41u); // none twice
    const auto outcome = last_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->partial);
}

// ---- smaller paths -----------------------------------------------------------------------------

// Removed and added again, a project starts afresh: its recent updates are news again.
TEST_F(PollPassOnce, AProjectRemovedAndAddedAgainFilesItsRecentUpdatesAgain) {
    serve(scenario({issue(661, 10, "PA-1", ago(30))}));
    add_project("PA", 10);
    pass();
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1"));
    db::delete_project("PA");
    add_project("PA", 10);
    pass();
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1"));
    EXPECT_EQ(announced.size(), 2u);
}

// Read at the very update the list shows, an issue's unread row goes even where the margin
// lists it again and no comment list is asked.
TEST_F(PollPassOnce, AnIssueReadAtTheListedUpdateLosesItsStaleUnreadRow) {
    serve(scenario({issue(671, 10, "PA-1", ago(30))}));
    add_project("PA", 10);
    pass();
    const auto row = unread("PA-1");
    ASSERT_TRUE(row);
    {
        // A read state written beside the row, as an older version could leave it.
        sqlite::Connection conn(db_file_path());
        conn.prepare("INSERT OR REPLACE INTO issue_read_state (id, lastViewedAt) VALUES (?, ?)")
            .bind_all(row->id, row->updated)
            .run();
    }
    fake->reset_counters();
    pass();
    EXPECT_TRUE(comment_paths().empty());
    EXPECT_FALSE(unread("PA-1"));
}

// More changes than a turn reads, in a project that changes between its pages: the backlog
// drains over two passes instead of starting again from the top each time; the first quiet
// pass files the few that changed under the second and moves the mark.
TEST_F(PollPassOnce, ABacklogOverTheCapDrainsWhileTheProjectKeepsChanging) {
    serve(scenario(pa_issues(1250, 70000, 100)));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 3h);
    db::update_last_sync("PA", old_mark);
    clock->stand_still();
    int changes = 0;
    clock->set_on_pause([&](std::chrono::milliseconds d) {
        if (d != 500ms || changes >= 40) return; // between two pages: an old issue changes
        const std::string key = "PA-" + std::to_string(1250 - changes++);
        fake->update([&](Json& s) { issue_in(s, key)->at("updated") = fake::now_text(); });
    });
    pass();
    pass();
    // Only the few that changed under the second pass (they went to the top of a page it
    // had read) are left for the next.
    EXPECT_GE(db::get_unread_count(), 1250 - 13);
    EXPECT_EQ(db::get_last_sync("PA"), old_mark); // the list moved under both
    changes = 40;
    pass();
    EXPECT_EQ(db::get_unread_count(), 1250);
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
}

// The key owner's user, asked to tell a gone project from a gone space, counts against the
// limit like every other request: its rate headers reach the gate, so the comment list after
// it waits for the reset rather than spend the reserve kept for the user's other tools.
TEST_F(PollPassOnce, TheUserReplysRateHeadersReachTheGate) {
    Json s = scenario(
        {issue(681, 11, "PB-1", ago(30)), issue(683, 11, "PB-2", ago(40)), issue(682, 12, "PC-1", ago(30))});
    s["spaces"][0]["projects"].push_back({{"id", 12}, {"projectKey", "PC"}, {"name", "C"}});
    serve(s);
    add_project("PB", 11);
    add_project("PA", 10);
    add_project("PC", 12);
    fake->remove_project("acme", "PA");
    fake->set_rate_limit("acme", fake::RateLimitMode{4, 3s}); // the reserve is one request of each kind
    clock->sleeps_from = 900ms;                               // the wait for the reset is real
    pass();
    std::vector<std::string> reads; // the reads in the order asked
    for (const auto& r : fake->requests())
        if (r.path != "/api/v2/issues") reads.push_back(r.path);
    EXPECT_THAT(reads, ElementsAre("/api/v2/issues/681/comments", "/api/v2/issues/683/comments",
                                   "/api/v2/users/myself", "/api/v2/issues/682/comments"));
    EXPECT_THAT(log.errors(), Contains(StartsWith("Request limit of [acme]: waiting until ")));
    EXPECT_EQ(announced.size(), 3u);
}

// A bulk update of more than a page in one second: 250 issues at one `updated`, which the
// service orders anew between two pages while the overlap still matches (the issue at the
// page's end stays in place). One issue of the first page and one not read yet trade places:
// the second page shows the first again, the pass knows the list moved and holds the mark,
// and the next pass reads what the first never saw.
TEST_F(PollPassOnce, AnEqualTimeRunReorderedBehindAMatchingOverlapIsReadAgain) {
    serve(scenario(pa_issues(250, 80000, 90, 0)));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);
    bool swapped = false;
    clock->set_on_pause([&](std::chrono::milliseconds d) {
        if (d != 500ms || swapped) return; // before the second page
        swapped = true;
        fake->update([](Json& s) { std::swap(s["spaces"][0]["issues"][0], s["spaces"][0]["issues"][149]); });
    });
    pass();
    ASSERT_TRUE(swapped);
    EXPECT_THAT(log.errors(), Contains(HasSubstr("changed while its pages were read")));
    EXPECT_EQ(db::get_last_sync("PA"), old_mark);
    EXPECT_FALSE(unread("PA-150")); // at the top when the second page was asked: not seen
    pass();
    EXPECT_TRUE(unread("PA-150"));
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    EXPECT_EQ(db::get_unread_count(), 250);
    EXPECT_EQ(announced.size(), 250u); // none twice
}

} // namespace
} // namespace kanvio
