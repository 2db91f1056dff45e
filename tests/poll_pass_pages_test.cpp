// A turn against a service that changes while the turn reads it: issue-list pages that move
// between two requests, updates stamped before the list shows them, and issues that fail
// turn after turn.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <ostream>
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
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using PollPassPages = PollPassFixture;

// 150 issues of PA changed a second apart, PA-1 the newest; PA-96..PA-106 share one time, so
// the service may list them in any order (they sit across the end of the first page).
Json changed_issues() {
    Json issues = Json::array();
    for (int i = 1; i <= 150; ++i) {
        const int seconds = i >= 96 && i <= 106 ? 160 : 60 + i;
        issues.push_back(issue(30000 + i, 10, "PA-" + std::to_string(i), ago(seconds)));
    }
    return issues;
}

Json& issues_of(Json& scenario) {
    return scenario["spaces"][0]["issues"];
}

void erase_issue(Json& s, const std::string& key) {
    Json& all = issues_of(s);
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Json& i) { return i["issueKey"] == key; }),
              all.end());
}

void move_issue(Json& s, const std::string& key, std::int64_t project_id) {
    for (Json& i : issues_of(s))
        if (i["issueKey"] == key) i["projectId"] = project_id;
}

// The equal-time run in the opposite order: the issues past the page's end come first.
void reverse_run(Json& s) {
    Json& all = issues_of(s);
    const auto first =
        std::find_if(all.begin(), all.end(), [](const Json& i) { return i["issueKey"] == "PA-96"; });
    std::reverse(first, first + 11);
}

struct PageChange {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const PageChange& c) { return o << c.name; }
    std::function<void(Json&)> change;
    std::vector<std::string> created; // issues the change adds, filed too
};

class PollPassPageChange : public PollPassPages, public ::testing::WithParamInterface<PageChange> {};

// Between the first page and the second, the service changes; over two passes every change
// is filed and announced once. (The pages used to be read a minute apart, with the comment
// lists of the first in between, and without overlap: what slid up past the page's end was
// lost for good, since the mark moved on.)
TEST_P(PollPassPageChange, NothingSlidesPastAPageEndAndNothingIsAnnouncedTwice) {
    Json s = scenario(changed_issues());
    s["spaces"][0]["projects"].push_back({{"id", 12}, {"projectKey", "PC"}, {"name", "C"}});
    serve(s);
    add_project("PA", 10);
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));
    bool changed = false;
    clock->set_on_pause([&](std::chrono::milliseconds d) {
        if (d != 500ms || changed) return; // the pause before the second page
        changed = true;
        fake->update(GetParam().change);
    });
    pass();
    ASSERT_TRUE(changed);
    EXPECT_THAT(log.errors(), Contains(HasSubstr("changed while its pages were read")));
    pass();

    std::set<std::string> expected;
    for (int i = 1; i <= 150; ++i)
        expected.insert("PA-" + std::to_string(i));
    for (const auto& key : GetParam().created)
        expected.insert(key);
    std::multiset<std::string> told;
    for (const auto& a : announced)
        told.insert(a.issue_key);
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()), expected);
    EXPECT_EQ(told.size(), expected.size()); // none twice

    // The second pass saw the list whole: the mark moves, and a third pass finds nothing.
    const auto mark = db::get_last_sync("PA");
    ASSERT_TRUE(mark);
    EXPECT_GT(*BacklogPoller::_parse_dt(*mark), timeutil::now() - 10min);
    pass();
    EXPECT_EQ(announced.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PollPassPageChange,
    ::testing::Values(PageChange{"ThreeOfPageOneDeleted",
                                 [](Json& s) {
                                     for (const char* key : {"PA-3", "PA-30", "PA-60"})
                                         erase_issue(s, key);
                                 },
                                 {}},
                      PageChange{"OneMovedToAnotherProject", [](Json& s) { move_issue(s, "PA-7", 12); }, {}},
                      PageChange{"OneCreated",
                                 [](Json& s) {
                                     issues_of(s).push_back(issue(39999, 10, "PA-999", fake::now_text()));
                                 },
                                 {"PA-999"}},
                      PageChange{"EqualTimesReordered", reverse_run, {}},
                      PageChange{"AllAtOnce",
                                 [](Json& s) {
                                     for (const char* key : {"PA-3", "PA-30"})
                                         erase_issue(s, key);
                                     move_issue(s, "PA-7", 12);
                                     issues_of(s).push_back(issue(39999, 10, "PA-999", fake::now_text()));
                                     reverse_run(s);
                                 },
                                 {"PA-999"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The service may stamp an update a little before its list shows it: the mark keeps a margin,
// and what the margin lists again costs no comment list, whatever the project's notify target.
TEST_F(PollPassPages, AnUpdateStampedBeforeTheListShowedItIsFiledAndAQuietPassStaysCheap) {
    serve(scenario({issue(501, 10, "PA-1", ago(30), {comment(901, ago(30))}),
                    issue(511, 11, "PB-1", ago(40), {comment(911, ago(40))})}));
    add_project("PA", 10, "all");
    add_project("PB", 11, "notified"); // PB-1 notifies nobody: never filed, so not in the store
    db::update_last_sync("PA", timeutil::utc_iso(timeutil::now() - 1h));
    db::update_last_sync("PB", timeutil::utc_iso(timeutil::now() - 1h));
    const std::string listed_at = fake::now_text();
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", 901)));
    EXPECT_EQ(fake->requests().size(), 4u); // two lists, two comment lists

    // PA-2 becomes visible only now, stamped 5 s before the first pass read the list.
    fake->update([&](Json& s) {
        const auto t = *BacklogPoller::_parse_dt(listed_at) - 5s;
        issues_of(s).push_back(issue(502, 10, "PA-2", service_time(t)));
    });
    fake->reset_counters();
    pass();
    EXPECT_THAT(announced,
                ElementsAre(announcement("PA-1", "PA", 901), announcement("PA-2", "PA", std::nullopt)));
    EXPECT_THAT(comment_paths(), ElementsAre("/api/v2/issues/502/comments"));

    // Nothing changed: the lists only, as before the margin.
    fake->reset_counters();
    pass();
    EXPECT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(announced.size(), 2u);
}

struct Stuck {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const Stuck& c) { return o << c.name; }
    std::function<void(fake::FakeBacklog&)> fault;
    std::vector<std::size_t> requests_per_pass; // three passes
    std::vector<std::string> filed;             // at the end
};

class PollPassStuckIssue : public PollPassPages, public ::testing::WithParamInterface<Stuck> {};

// An issue that fails never holds its project's mark: it is put aside at once, and the
// passes after it ask nothing of it until its retry time comes.
TEST_P(PollPassStuckIssue, IsPutAsideAndTheMarkMovesAtOnce) {
    Json bad = issue(702, 10, "PA-2", ago(120), {comment(952, ago(120))});
    if (std::string(GetParam().name) == "TheStoreRefusesIt") bad.erase("issueType");
    serve(scenario({issue(701, 10, "PA-1", ago(60), {comment(951, ago(60))}), bad}));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);
    GetParam().fault(*fake);

    std::vector<std::size_t> requests;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        fake->reset_counters();
        pass();
        requests.push_back(fake->requests().size());
        const auto outcome = last_outcome();
        ASSERT_TRUE(outcome);
        ASSERT_EQ(outcome->spaces.size(), 1u);
        const auto& project = outcome->spaces[0].projects.at(0);
        EXPECT_NE(db::get_last_sync("PA"), old_mark);
        EXPECT_EQ(project.fault, FaultKind::None);
        if (round == 1)
            EXPECT_THAT(project.put_aside, ElementsAre("issue PA-2"));
        else
            EXPECT_THAT(project.put_aside, IsEmpty());
    }
    EXPECT_EQ(requests, GetParam().requests_per_pass);
    EXPECT_EQ(db::get_put_aside("acme", "PA").size(), 1u);
    EXPECT_EQ(unread_keys(), GetParam().filed);
    std::vector<std::string> told;
    for (const auto& a : announced)
        told.push_back(a.issue_key);
    EXPECT_EQ(told, GetParam().filed); // each once
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PollPassStuckIssue,
    ::testing::Values(
        // Its comment list answers 500: filed at once without its anchor, which its retry finds.
        Stuck{"ItsCommentsFail",
              [](fake::FakeBacklog& f) { f.set_fault("/api/v2/issues/702/comments", {.status = 500}); },
              {3, 1, 1},
              {"PA-1", "PA-2"}},
        // The store cannot file it: set aside until it is given up.
        Stuck{"TheStoreRefusesIt", [](fake::FakeBacklog&) {}, {3, 1, 1}, {"PA-1"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A project taken out of the monitored ones while its turn runs: nothing more of it is filed,
// and it gets no mark.
TEST_F(PollPassPages, AProjectRemovedDuringItsTurnIsNeitherFiledNorMarked) {
    serve(scenario(
        {issue(801, 10, "PA-1", ago(60)), issue(802, 10, "PA-2", ago(90)), issue(811, 11, "PB-1", ago(60))}));
    add_project("PA", 10);
    add_project("PB", 11);
    on_announce = [](const std::string& key) {
        if (key == "PA-1") db::delete_project("PA");
    };
    pass();
    EXPECT_THAT(announced, ElementsAre(announcement("PA-1", "PA", std::nullopt),
                                       announcement("PB-1", "PB", std::nullopt)));
    EXPECT_THAT(unread_keys(), ElementsAre("PB-1"));
    EXPECT_FALSE(db::get_last_sync("PA"));
    EXPECT_TRUE(db::get_last_sync("PB"));
}

} // namespace
} // namespace kanvio
