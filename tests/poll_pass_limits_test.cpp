// A pass and the service's refusals: its request limit, and what the pass reports of each
// space and project that could not be checked.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/http_client.hpp"
#include "support/poller_pass_fixture.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using namespace test::pass;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs passes over two spaces, acme and globex, while the fake service limits, refuses or drops
// requests, and checks what was announced, which sync marks moved and what the pass outcome says.
// The fixture builds the service data, the monitored projects, their marks and the configuration
// together, so a test calls it first, then arranges its fault, then runs the pass. Two tests cover
// the request limit, by waiting within a pass and by leaving a space until the next one. The
// parameterized test runs a table of faults and compares fault kinds and request counts. In most
// of them globex is the control that must keep answering while acme fails.
constexpr const char* GLOBEX_KEY = "globex-k3y";

// acme with projects PA (10) and PB (11), or P1..P10 (101..110); globex with GX (20). Every
// project has one issue changed a minute ago.
class PollPassLimits : public PollPassFixture {
protected:
    // Sets up the service, the monitored projects and the configuration so that they agree with
    // each other. Passing 2 gives PA and PB; other counts give P1, P2 and so on. A test that
    // changes the configuration or the service does so after this call, since serve and the pushes
    // here would not know of earlier changes.
    void serve_two_spaces(int acme_projects) {
        Json s = scenario(Json::array());
        Json& acme = s["spaces"][0];
        acme["projects"] = Json::array();
        for (int i = 0; i < acme_projects; ++i) {
            const std::string key =
                acme_projects == 2 ? std::string(i == 0 ? "PA" : "PB") : "P" + std::to_string(i + 1);
            // With two projects the ids are 10 and 11, otherwise they start at 101. The issue id
            // adds 1000, so PA-1 is 1010 and P10-1 is 1110, which keeps them apart from globex's
            // 2001.
            const std::int64_t id = acme_projects == 2 ? 10 + i : 101 + i;
            acme["projects"].push_back({{"id", id}, {"projectKey", key}, {"name", key}});
            acme["issues"].push_back(issue(1000 + id, id, key + "-1", "now-60s"));
            add_project(key, id);
            // The mark is an hour old and the issue a minute old, so each project has exactly one
            // change to file, and a mark that still equals old_mark afterwards shows that the
            // project was not completed.
            db::update_last_sync(key, old_mark);
        }
        Json globex = {{"space", "globex"},
                       {"domain", PRIMARY_DOMAIN},
                       {"users", {{{"id", 1}, {"name", "Taro"}, {"apiKey", GLOBEX_KEY}}}},
                       {"projects", {{{"id", 20}, {"projectKey", "GX"}, {"name", "GX"}}}},
                       {"issues", {issue(2001, 20, "GX-1", "now-60s")}}};
        // Appending may move the array's elements, which would leave the reference acme dangling,
        // so everything for acme is written before this line.
        s["spaces"].push_back(globex);
        serve(s);
        add_project("GX", 20, "", "globex");
        db::update_last_sync("GX", old_mark);
        config["workspaces"].push_back(
            {{"space", "globex"}, {"apiKey", GLOBEX_KEY}, {"userId", 1}, {"domain", PRIMARY_DOMAIN}});
        // A configured space with nothing monitored has no outcome.
        config["workspaces"].push_back(
            {{"space", "idle"}, {"apiKey", "idle-key"}, {"domain", PRIMARY_DOMAIN}});
    }

    // Compares the full host name, so it counts what was sent to that space's address, including
    // requests that were answered with an error.
    int requests_to(const std::string& space) const {
        const auto r = fake->requests();
        return static_cast<int>(std::count_if(r.begin(), r.end(), [&](const fake::RequestLog& l) {
            return l.host == space + "." + PRIMARY_DOMAIN;
        }));
    }

    // Flattens the outcome to texts such as "PA:0", in the order reported, so that one comparison
    // covers which projects are listed, their order and their faults. The number is the
    // enumerator's value.
    std::vector<std::string> project_faults(const SpaceOutcome& s) {
        std::vector<std::string> out;
        for (const auto& p : s.projects)
            out.push_back(p.project_key + ":" + std::to_string(static_cast<int>(p.fault)));
        return out;
    }

    // Fixed once for each test object, so the value written to the store and the one compared
    // after the pass are the same text.
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
};

// Builds the expected entry in the same form as project_faults; the two must be changed together.
std::string pf(const char* key, FaultKind f) {
    return std::string(key) + ":" + std::to_string(static_cast<int>(f));
}

// Each project costs one issue list and one comment list, so ten projects need ten of each kind. A
// budget of nine leaves the tenth for the next window, and the pass has to wait for it instead of
// giving the space up.
TEST_F(PollPassLimits, TenProjectsAgainstABudgetOfNineOfEachKindAreAllReportedByOnePass) {
    serve_two_spaces(10);
    // 9 requests of each kind a window (issue lists and comment lists are counted apart); the
    // window is shorter than a minute only to keep the test short.
    fake->set_rate_limit("acme", fake::RateLimitMode{9, 8s});
    clock->sleeps_from = 900ms; // the wait for the reset is real; the pacing is not
    pass();

    // Ten issues from acme and GX-1 from globex.
    EXPECT_EQ(announced.size(), 11u);
    for (const char* key : {"P1", "P5", "P10", "GX"})
        EXPECT_NE(db::get_last_sync(key), old_mark) << key;
    const auto errors = log.errors();
    EXPECT_LE(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.find("reached") != std::string::npos; }),
              1);
    EXPECT_THAT(errors, Contains(AllOf(StartsWith("Request limit of [acme]: waiting until "),
                                       HasSubstr("+00:00 for its reset"))));
    // While acme waits, globex is served.
    const auto r = fake->requests();
    const auto gx =
        std::find_if(r.begin(), r.end(), [](const auto& l) { return l.host.rfind("globex", 0) == 0; });
    ASSERT_NE(gx, r.end());
    // A full run over acme takes 20 requests, ten issue lists and ten comment lists. Fewer than 20
    // before the first globex request means that globex was not kept back until acme had finished.
    EXPECT_LT(std::count_if(r.begin(), gx, [](const auto& l) { return l.host.rfind("acme", 0) == 0; }), 20);
    const auto outcome = last_outcome();
    ASSERT_TRUE(outcome);
    // The assertion comes before the indexing below, which would be out of range if a space were
    // missing.
    ASSERT_EQ(outcome->spaces.size(), 2u);
    EXPECT_TRUE(outcome->all_answered());
    EXPECT_EQ(outcome->spaces[0].projects.size(), 10u);
}

// The first pass gets a single 429 for acme: it must leave that space without asking for PB, file
// globex as usual and record when acme may be asked again. The second pass then has to put globex
// first and wait before it turns to acme.
TEST_F(PollPassLimits, After429TheSpaceIsLeftTheOthersGoOnAndTheNextPassWaitsForTheReset) {
    serve_two_spaces(2);
    // Whole seconds since the epoch, as the reset header carries them. The fraction is cut off, so
    // the reset lies between 29 and 30 seconds ahead.
    const auto reset =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        30;
    // The fault is served once, so the second pass gets good answers from acme without clearing
    // it. It is bound to acme's host because globex is asked for the same path.
    fake->set_fault("acme." + std::string(PRIMARY_DOMAIN), "/api/v2/issues",
                    {.status = 429,
                     .times = 1,
                     .headers = {{"X-RateLimit-Limit", "150"},
                                 {"X-RateLimit-Remaining", "0"},
                                 {"X-RateLimit-Reset", std::to_string(reset)}}});
    const auto before = std::chrono::system_clock::now();
    pass();
    const auto after = std::chrono::system_clock::now();
    EXPECT_THAT(announced, ::testing::ElementsAre(NewUnread{"GX-1", "GX", "globex", "Summary of GX-1",
                                                            PRIMARY_DOMAIN, std::nullopt}));
    EXPECT_EQ(requests_to("acme"), 1); // PB is not asked
    EXPECT_EQ(db::get_last_sync("PA"), old_mark);
    EXPECT_EQ(db::get_last_sync("PB"), old_mark);
    EXPECT_NE(db::get_last_sync("GX"), old_mark);
    auto outcome = last_outcome();
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->spaces.size(), 2u);
    EXPECT_EQ(outcome->spaces[0].fault, FaultKind::RateLimited);
    ASSERT_TRUE(outcome->spaces[0].retry_at);
    // The reset a second later, moved by the clock difference read from the reply: the fake's
    // clock is ours, but its Date has whole seconds, so that difference is the reply's time on
    // the way plus the Date's lost fraction: between 0 and the pass's end less the whole second
    // it began in.
    const auto expected_retry = std::chrono::system_clock::time_point(std::chrono::seconds(reset + 1));
    EXPECT_GE(*outcome->spaces[0].retry_at - expected_retry, 0s);
    EXPECT_LE(*outcome->spaces[0].retry_at - expected_retry,
              after - std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_EQ(outcome->spaces[1].fault, FaultKind::None);
    EXPECT_THAT(log.errors(),
                Contains(StartsWith("Request limit of [acme] reached: it is asked nothing more until ")));

    // A check inside the window: globex first, then acme only after the wait.
    fake->reset_counters();
    // The clock keeps the pauses of both passes, so the search below starts after those of the
    // first.
    const std::size_t paused = clock->pauses().size();
    pass();
    const auto pauses = clock->pauses();
    // The pauses that pace requests are fractions of a second, so a pause above 20 seconds can
    // only be the wait for the reset.
    const auto wait = std::find_if(pauses.begin() + static_cast<std::ptrdiff_t>(paused), pauses.end(),
                                   [](long ms) { return ms > 20'000; });
    ASSERT_NE(wait, pauses.end());
    // At most 30 seconds to the reset, the one added second and a clock difference of about a
    // second at most in a quick pass.
    EXPECT_LE(*wait, 32'000);
    const auto r = fake->requests();
    ASSERT_FALSE(r.empty());
    // acme comes first in the configuration and in the first outcome, so globex in front shows
    // that the waiting space was put back.
    EXPECT_EQ(r.front().host, "globex." + std::string(PRIMARY_DOMAIN));
    // announced grows over both passes: GX-1 from the first, then PA-1 and PB-1. A fourth entry
    // would mean that GX-1 was announced again.
    EXPECT_EQ(announced.size(), 3u);
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    EXPECT_TRUE(last_outcome()->all_answered());
}

// One fault and what the pass must report of it. arrange runs after the spaces are set up and may
// change the service or the configuration. acme_projects lists only the projects the outcome
// should mention, so a project left out because the pass gave up on the space is missing from it.
// The stream operator lets GoogleTest print a case by its name.
struct FaultCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const FaultCase& c) { return o << c.name; }
    std::function<void(fake::FakeBacklog&, Config&)> arrange;
    FaultKind acme;
    std::vector<std::string> acme_projects;
    FaultKind globex;
    int acme_requests;
};

class PollPassOutcome : public PollPassLimits, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PollPassOutcome, EachSpaceAndProjectSaysWhyItCouldNotBeChecked) {
    const FaultCase& c = GetParam();
    serve_two_spaces(2);
    c.arrange(*fake, config);
    pass();
    EXPECT_EQ(before_passes, 1);
    ASSERT_EQ(outcomes.size(), 1u);
    const PassOutcome& o = outcomes.front();
    // Both spaces are listed even when acme's key cannot be read; acme then has a fault and no
    // projects.
    ASSERT_EQ(o.spaces.size(), 2u);
    EXPECT_EQ(o.spaces[0].space, "acme");
    EXPECT_EQ(o.spaces[0].fault, c.acme);
    EXPECT_EQ(project_faults(o.spaces[0]), c.acme_projects);
    EXPECT_EQ(o.spaces[1].fault, c.globex);
    EXPECT_EQ(requests_to("acme"), c.acme_requests);
    // The detail belongs to the space's own fault: with PA gone, acme itself has none and its
    // detail stays empty, although one of its projects failed.
    EXPECT_EQ(o.spaces[0].detail.empty(), c.acme == FaultKind::None);
    for (const auto& s : o.spaces)
        EXPECT_THAT(s.detail, ::testing::Not(HasSubstr(KEY)));
    const std::vector<std::string> all_fine = {pf("PA", FaultKind::None), pf("PB", FaultKind::None)};
    // Faults of the spaces alone do not decide this. In the ProjectGone case both spaces report
    // None, yet the pass did not answer for everything because PA failed.
    EXPECT_EQ(o.all_answered(),
              c.acme == FaultKind::None && c.globex == FaultKind::None && c.acme_projects == all_fine);
    EXPECT_EQ(done, 1);
}

using F = FaultKind;
// The last number of a case is the count of requests to acme, which shows how early the pass
// stops. Answering takes 4, a list and a comment list for each project. A key refused at once ends
// the space after 1; refused from the third request, PA is complete and PB's list is the one that
// fails, which makes 3. Service errors do not end the space: PA and PB are each asked once, 2 in
// all. With nothing listening the log stays empty, and globex fails as well.
INSTANTIATE_TEST_SUITE_P(
    Faults, PollPassOutcome,
    ::testing::Values(FaultCase{"Answering",
                                [](fake::FakeBacklog&, Config&) {},
                                F::None,
                                {pf("PA", F::None), pf("PB", F::None)},
                                F::None,
                                4},
                      FaultCase{"KeyRefused",
                                [](fake::FakeBacklog& f, Config&) { f.refuse_key("acme"); },
                                F::KeyRefused,
                                {pf("PA", F::KeyRefused)},
                                F::None,
                                1},
                      FaultCase{"KeyRefusedFromTheThirdRequest",
                                [](fake::FakeBacklog& f, Config&) { f.refuse_key("acme", 2); },
                                F::KeyRefused,
                                {pf("PA", F::None), pf("PB", F::KeyRefused)},
                                F::None,
                                3},
                      FaultCase{"SpaceNotFound",
                                [](fake::FakeBacklog& f, Config&) {
                                    // Renames the space in the service's data only; the
                                    // configuration still says acme, so its host no longer belongs
                                    // to a known space.
                                    f.update([](Json& s) { s["spaces"][0]["space"] = "acme-moved"; });
                                },
                                F::SpaceNotFound,
                                {pf("PA", F::SpaceNotFound)},
                                F::None,
                                2},
                      FaultCase{"ProjectGone",
                                [](fake::FakeBacklog& f, Config&) { f.remove_project("acme", "PA"); },
                                F::None,
                                {pf("PA", F::ProjectGone), pf("PB", F::None)},
                                F::None,
                                4},
                      FaultCase{"ServiceErrors",
                                [](fake::FakeBacklog& f, Config&) { f.set_unavailable("acme", 60s); },
                                F::ServiceError,
                                {pf("PA", F::ServiceError), pf("PB", F::ServiceError)},
                                F::None,
                                2},
                      FaultCase{"Unreachable",
                                [](fake::FakeBacklog& f, Config&) { f.set_listening(false); },
                                F::Unreachable,
                                {pf("PA", F::Unreachable), pf("PB", F::Unreachable)},
                                F::Unreachable,
                                0},
                      FaultCase{
                          "RateLimited",
                          [](fake::FakeBacklog& f, Config&) {
                              f.set_rate_limit("acme", fake::RateLimitMode{1, 3600s});
                          },
                          // One request of each kind: PA's list and PA-1's comments. The list left
                          // nothing, and its reset is an hour away: PB's list is not waited for.
                          F::RateLimited,
                          {pf("PA", F::None), pf("PB", F::RateLimited)},
                          F::None,
                          2},
                      FaultCase{"KeyUnreadable",
                                [](fake::FakeBacklog&, Config& c) { c["workspaces"][0]["apiKey"] = nullptr; },
                                F::KeyUnreadable,
                                {},
                                F::None,
                                0}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace kanvio
