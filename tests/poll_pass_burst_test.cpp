// A pass against bursts and clocks: more changes than one page of the issue list, more new
// comments than one page, and a service whose clock is not the computer's.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/poller_pass_fixture.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using namespace test::pass;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using PollPassBurst = PollPassFixture;

// `n` issues of project PA, changed a second apart a minute or more ago, PA-1 the newest.
Json changed_issues(int n) {
    Json issues = Json::array();
    for (int i = 1; i <= n; ++i)
        issues.push_back(
            issue(10000 + i, 10, "PA-" + std::to_string(i), "now-" + std::to_string(60 + i) + "s"));
    return issues;
}

std::vector<std::string> issue_list_queries(const fake::FakeBacklog& f) {
    std::vector<std::string> out;
    for (const auto& r : f.requests())
        if (r.path == "/api/v2/issues") out.push_back(r.query.substr(r.query.find("projectId")));
    return out;
}

std::set<std::string> announced_keys(const std::vector<Announcement>& a) {
    std::set<std::string> keys;
    for (const auto& x : a)
        keys.insert(x.issue_key);
    return keys;
}

TEST_F(PollPassBurst, TwoHundredFiftyChangesAreFiledInOnePassOnceEach) {
    serve(scenario(changed_issues(250)));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);
    pass();
    EXPECT_EQ(announced.size(), 250u);
    EXPECT_EQ(announced_keys(announced).size(), 250u);
    EXPECT_EQ(unread_keys().size(), 250u);
    EXPECT_EQ(issue_list_queries(*fake),
              (std::vector<std::string>{"projectId%5B%5D=10&sort=updated&order=desc&count=100",
                                        // each page starts with the last issue of the one before
                                        "projectId%5B%5D=10&sort=updated&order=desc&count=100&offset=99",
                                        "projectId%5B%5D=10&sort=updated&order=desc&count=100&offset=198"}));
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    EXPECT_THAT(log.errors(), IsEmpty());
    // Every extra page is paced like a project, every comment list like a comment list.
    const auto pauses = clock->pauses();
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 500), 2);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 300), 250);
}

TEST_F(PollPassBurst, MoreThanTenPagesHoldTheMarkAndTheNextPassFilesTheRest) {
    serve(scenario(changed_issues(1100)));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);

    pass();
    // Pages until a thousand changes are in, each page overlapping the one before by an
    // issue: eleven pages, the newest 1,090.
    EXPECT_EQ(announced.size(), 1090u);
    EXPECT_EQ(announced_keys(announced).size(), 1090u);
    EXPECT_EQ(announced.back().issue_key, "PA-1090");
    EXPECT_EQ(db::get_last_sync("PA"), old_mark);
    EXPECT_THAT(log.errors(), Contains(HasSubstr("More than 1000 changed issues in PA")));
    EXPECT_EQ(issue_list_queries(*fake).size(), 11u);

    fake->reset_counters();
    pass();
    EXPECT_EQ(announced.size(), 1100u);
    EXPECT_EQ(announced_keys(announced).size(), 1100u); // nothing twice
    EXPECT_EQ(announced.back().issue_key, "PA-1100");
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    // What the first pass handled is not asked for again: only the rest's comments (PA-1090,
    // whose time the first pass ended on, is looked at again, but the store holds it).
    EXPECT_EQ(comment_paths().size(), 10u);
    EXPECT_EQ(issue_list_queries(*fake).size(), 12u); // 99 new issues a page after the first

    fake->reset_counters();
    pass();
    EXPECT_EQ(announced.size(), 1100u);
}

TEST_F(PollPassBurst, AMentionInTheHundredTwentiethNewCommentStillNotifies) {
    Json comments = Json::array();
    for (int i = 150; i >= 1; --i) { // ids 1001..1150, the newest first
        const std::int64_t id = 1000 + i;
        // 120th counted from the newest: id 1150 - 119.
        comments.push_back(comment(id, "now-" + std::to_string(151 - i) + "s",
                                   id == 1031 ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{}));
    }
    serve(scenario({issue(20001, 10, "PA-1", "now-1s", comments)}));
    add_project("PA", 10, "notified");
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));
    pass();
    EXPECT_THAT(announced, ::testing::ElementsAre(announcement("PA-1", "PA", 1001)));
    EXPECT_EQ(unread("PA-1")->oldestUnreadCommentId, 1001);
    std::vector<std::string> queries;
    for (const auto& r : fake->requests())
        if (r.path.find("/comments") != std::string::npos)
            queries.push_back(r.query.substr(r.query.find("minId")));
    EXPECT_EQ(queries, (std::vector<std::string>{"minId=0&count=100&order=desc",
                                                 "minId=0&maxId=1050&count=100&order=desc"}));
}

class PollPassClock : public PollPassFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PollPassClock, AnUpdateRightAfterAPassIsReportedByTheNextOnceAndTheMarkIsTheServicesTime) {
    const auto offset = std::chrono::seconds(GetParam());
    serve(scenario({issue(30001, 10, "PA-1", "now-2d")}));
    fake->set_clock_offset(offset);
    add_project("PA", 10);
    pass(); // no mark yet: the last day only, nothing new
    EXPECT_THAT(announced, IsEmpty());
    const auto mark = BacklogPoller::_parse_dt(*db::get_last_sync("PA"));
    ASSERT_TRUE(mark);
    const auto service_now = std::chrono::time_point_cast<std::chrono::microseconds>(fake->now());
    // The service's clock less the margin kept for updates stamped before they show.
    EXPECT_LE(*mark, service_now - 3min);
    EXPECT_GE(*mark, service_now - 3min - 5s);

    // Stamped by the service's clock, right after the pass.
    const Json c = fake->add_comment("acme", "PA-1", "just now");
    pass();
    EXPECT_THAT(announced, ::testing::ElementsAre(announcement("PA-1", "PA", c["id"].get<std::int64_t>())));
    pass();
    EXPECT_EQ(announced.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Offsets, PollPassClock, ::testing::Values(-300, 300), [](const auto& tp) {
    return tp.param < 0 ? std::string("Behind") : std::string("Ahead");
});

TEST_F(PollPassBurst, AQuietPassAsksOneIssueListPerProjectAndNothingElse) {
    serve(scenario(
        {issue(40001, 10, "PA-1", "now-3h", {comment(1, "now-3h")}), issue(40002, 11, "PB-1", "now-2h")}));
    add_project("PA", 10);
    add_project("PB", 11);
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));
    db::update_last_sync("PB", timeutil::utc_iso(timeutil::now() - 1h));
    pass();
    EXPECT_EQ(fake->requests().size(), 2u);
    // A project with a few changes, all newer than its mark, needs no second page either.
    fake->reset_counters();
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 4h));
    pass();
    EXPECT_EQ(fake->requests().size(), 3u); // two lists, PA-1's comments
}

} // namespace
} // namespace kanvio
