// Pinning by key against the fake service: which workspaces are asked, in which order, what
// is pinned, and which workspaces could not say whether they know the key (and why).
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/poll/pin_lookup.hpp"
#include "core/store/db.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

namespace kanvio {
namespace {

// Runs one table of cases through pin_by_key and checks four things for each: the returned flag,
// the workspaces reported as unable to answer, the hosts the fake service was asked at, and the
// issue stored as pinned. All cases share one home, one database and one fake service, so each
// round clears the faults and the request log before the call and removes its pin afterwards. Host
// names are built as space, dot, domain, which is the form the fake uses both for setting faults
// and for logging requests.
const std::string GLOBEX_HOST = std::string(test::SECONDARY_SPACE) + "." + SECONDARY_DOMAIN;
const std::string ACME_HOST = std::string(test::SPACE) + "." + PRIMARY_DOMAIN;

// (space, fault, status) of each workspace that could not answer.
using Unasked = std::tuple<std::string, FaultKind, int>;

TEST(PinByKey, AsksEachCompleteWorkspaceInOrderUntilOneKnowsTheKey) {
    test::TempHome home;
    test::FakeService fake;
    db::init_db();
    // Rows fill these members by position, so a member added in the middle shifts the values of
    // every row. A new one belongs at the end, with a default.
    struct Case {
        const char* what;
        const char* key;
        std::vector<std::pair<std::string, fake::Fault>> faults; // by host
        bool globex_locked = false;                              // its key kept back by a locked keyring
        bool stopped = false;
        // Null means that nothing may be pinned; the checks below derive both the expected flag
        // and the expected row count from it.
        const char* pinned_from = nullptr; // the space the pinned issue is filed under
        std::vector<Unasked> unasked{};
        std::vector<std::string> asked{}; // hosts, in order
    };
    const Case cases[] = {
        {"the first that knows it", "OPS-1", {}, false, false, "globex", {}, {GLOBEX_HOST}},
        {"no such issue: the next is asked",
         "PROJ-2",
         {},
         false,
         false,
         "acme",
         {},
         {GLOBEX_HOST, ACME_HOST}},
        {"nowhere", "NOPE-1", {}, false, false, nullptr, {}, {GLOBEX_HOST, ACME_HOST}},
        {"key refused",
         "NOPE-1",
         {{GLOBEX_HOST, {.status = 401}}},
         false,
         false,
         nullptr,
         {{"globex", FaultKind::KeyRefused, 401}},
         {GLOBEX_HOST, ACME_HOST}},
        {"rate limit",
         "NOPE-1",
         {{GLOBEX_HOST, {.status = 429}}},
         false,
         false,
         nullptr,
         {{"globex", FaultKind::RateLimited, 429}},
         {GLOBEX_HOST, ACME_HOST}},
        {"service error, then found",
         "PROJ-2",
         {{GLOBEX_HOST, {.status = 503}}},
         false,
         false,
         "acme",
         {{"globex", FaultKind::ServiceError, 503}},
         {GLOBEX_HOST, ACME_HOST}},
        // globex has OPS-1 but loses the connection while sending it; acme has no OPS-1.
        {"connection lost",
         "OPS-1",
         {{GLOBEX_HOST, {.drop = true}}},
         false,
         false,
         nullptr,
         {{"globex", FaultKind::Unreachable, 0}},
         {GLOBEX_HOST, ACME_HOST}},
        {"not the service",
         "OPS-1",
         {{GLOBEX_HOST, {.not_json = true}}},
         false,
         false,
         nullptr,
         {{"globex", FaultKind::Other, 0}},
         {GLOBEX_HOST, ACME_HOST}},
        {"locked keyring",
         "OPS-1",
         {},
         true,
         false,
         nullptr,
         {{"globex", FaultKind::KeyUnreadable, 0}},
         {ACME_HOST}},
        {"stopped before the first", "PROJ-2", {}, false, true, nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        fake->clear_faults();
        fake->reset_counters();
        for (const auto& [host, fault] : c.faults)
            fake->set_fault(host, "/api/v2/issues", fault);
        // The order of this list is the order expected in asked: globex stands before acme, so
        // OPS-1 is found with one request and PROJ-2 needs two.
        std::vector<Workspace> workspaces{
            {"incomplete", "", std::nullopt, {}, false}, // no key yet: never asked
            {test::SECONDARY_SPACE, test::SECONDARY_API_KEY, 1, SECONDARY_DOMAIN, c.globex_locked},
            {test::SPACE, test::API_KEY, 1, PRIMARY_DOMAIN, false},
        };
        std::stop_source stop;
        // Stopping before the call makes the outcome exact: no request, no pin, and no workspace
        // listed as unable to answer.
        if (c.stopped) stop.request_stop();

        const PinByKeyResult result = pin_by_key(c.key, workspaces, stop.get_token());

        EXPECT_EQ(result.pinned, c.pinned_from != nullptr) << c.what;
        std::vector<Unasked> unasked;
        for (const UnaskedSpace& u : result.unasked)
            unasked.emplace_back(u.space, u.failure.fault, u.failure.status);
        EXPECT_EQ(unasked, c.unasked) << c.what;
        std::vector<std::string> asked;
        // Each request is recorded, so a second try at the same host would show up as a repeated
        // entry and fail the case. A locked globex is missing here although it is listed in
        // unasked.
        for (const auto& r : fake->requests())
            asked.push_back(r.host);
        EXPECT_EQ(asked, c.asked) << c.what;
        const auto pinned = db::get_pinned_issues();
        // An assertion rather than an expectation, because pinned[0] is read below. A failure ends
        // the whole test, so the remaining cases do not run.
        ASSERT_EQ(pinned.size(), c.pinned_from ? 1u : 0u) << c.what;
        if (!c.pinned_from) continue;
        EXPECT_EQ(pinned[0].issueKey, c.key) << c.what;
        EXPECT_EQ(pinned[0].space, c.pinned_from) << c.what;
        // Without this the next case would start with a leftover row: after OPS-1, the PROJ-2 case
        // would count two pins instead of one.
        db::remove_pinned_issue(pinned[0].id);
    }
}

} // namespace
} // namespace kanvio
