// Authenticating spaces against the fake service over TLS: what each space turned out to
// be, the projects found, and what went wrong, decided from the typed error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/poll/space_auth.hpp"
#include "core/service/http_client.hpp"
#include "support/closed_port.hpp"
#include "support/fake_service.hpp"

namespace kanvio {
namespace {

// Held as std::string so that the expected strings below can be built by adding it to a literal.
const std::string PRIMARY = PRIMARY_DOMAIN;
const std::string SECONDARY = SECONDARY_DOMAIN;

// Authenticates two spaces in one call, one answering on each domain, and checks that results keep
// the order in which the credentials were passed.
TEST(SpaceAuth, EachSpaceGivesItsDomainAndUserAndItsProjectsCarryBoth) {
    test::FakeService svc;
    const SpaceAuthResult r =
        authenticate_spaces({{test::SPACE, test::API_KEY}, {test::SECONDARY_SPACE, test::SECONDARY_API_KEY}});
    EXPECT_FALSE(r.failed()) << r.detail;
    // Stops the test here on a wrong count, because the lines below index found[0] and found[1].
    ASSERT_EQ(r.found.size(), 2u);
    EXPECT_EQ(r.found[0].domain, PRIMARY);
    EXPECT_EQ(r.found[0].user_id, test::USER_ID);
    EXPECT_EQ(r.found[1].domain, SECONDARY);
    std::vector<std::string> seen;
    for (const Json& p : r.projects)
        seen.push_back(p["projectKey"].get<std::string>() + "@" + p["space"].get<std::string>() + "." +
                       p["domain"].get<std::string>());
    const std::vector<std::string> expected{"PROJ@acme." + PRIMARY, "SUB@acme." + PRIMARY,
                                            "OPS@globex." + SECONDARY};
    EXPECT_EQ(seen, expected);
}

// Runs each row of the table through authenticate_spaces and compares the typed fault, the
// position of the failing space and how far the run got.
TEST(SpaceAuth, AFailureStopsTheRunAndIsNamedByItsStatusOrCategory) {
    // Declared ahead of the table because the last row's lambda captures it by reference and runs
    // inside the loop.
    test::ClosedPort closed_port;
    struct Case {
        const char* name;
        std::vector<SpaceCredentials> spaces;
        std::function<void(test::FakeService&)> arrange;
        FaultKind fault;
        // Zero-based index into spaces. With a good first key and a wrong second one it is 1, and
        // found is 1 as well.
        std::size_t failed_at;
        std::size_t found; // spaces whose user was found before the failure
    };
    // The user lookup comes before the project list, so a space can fail and still count as found:
    // a 503 or 404 on the list gives failed_at 0 with found 1, while a 429 on the user lookup
    // gives 0 and 0.
    const Case cases[] = {
        {"no such space on either domain",
         {{"nosuch", "SECRET-KEY-1"}},
         [](auto&) {},
         FaultKind::SpaceNotFound,
         0,
         0},
        // globex answers on the secondary only: the 404 of the primary is not the last word.
        {"wrong key", {{test::SECONDARY_SPACE, "SECRET-KEY-2"}}, [](auto&) {}, FaultKind::KeyRefused, 0, 0},
        {"second space's key wrong",
         {{test::SPACE, test::API_KEY}, {test::SECONDARY_SPACE, "SECRET-KEY-3"}},
         [](auto&) {},
         FaultKind::KeyRefused,
         1,
         1},
        {"project list fails",
         {{test::SPACE, test::API_KEY}},
         [](test::FakeService& s) { s->set_fault("/api/v2/projects", {.status = 503}); },
         FaultKind::ServiceError,
         0,
         1},
        {"project list gone",
         {{test::SPACE, test::API_KEY}},
         [](test::FakeService& s) { s->set_fault("/api/v2/projects", {.status = 404}); },
         FaultKind::SpaceNotFound,
         0,
         1},
        {"limit spent",
         {{test::SPACE, test::API_KEY}},
         [](test::FakeService& s) { s->set_fault("/api/v2/users/myself", {.status = 429}); },
         FaultKind::RateLimited,
         0,
         0},
        {"unreachable",
         {{test::SPACE, "SECRET-KEY-4"}},
         [&closed_port](test::FakeService& s) {
             http::set_transport_override({"127.0.0.1:" + std::to_string(closed_port.port()), s->ca_file()});
         },
         FaultKind::Unreachable,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row keeps a fault set by one row out of the next; arrange has to
        // run between its construction and the call.
        test::FakeService svc;
        c.arrange(svc);
        const SpaceAuthResult r = authenticate_spaces(c.spaces);
        EXPECT_EQ(r.fault, c.fault) << r.detail;
        EXPECT_EQ(r.failed_at, c.failed_at);
        EXPECT_EQ(r.found.size(), c.found);
        EXPECT_FALSE(r.detail.empty());
        // The made-up keys in the table share this prefix, so one search covers them all: the
        // detail text must not repeat a key.
        EXPECT_EQ(r.detail.find("SECRET-KEY"), std::string::npos) << r.detail;
    }
}

} // namespace
} // namespace kanvio
