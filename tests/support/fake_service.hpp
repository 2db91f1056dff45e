#pragma once
// A running fake service with the client's transport pointed at it, for tests.
//
//   kanvio::test::FakeService svc;                 // serves test_scenario()
//   auto issues = kanvio::api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID,
//                                         kanvio::PRIMARY_DOMAIN);
//   svc->set_fault("/api/v2/issues", {.status = 500});   // svc-> is the FakeBacklog
//   svc->update([](auto& s) { /* change spaces, issues, comments */ });
//   EXPECT_EQ(svc->requests().size(), 1u);
//
// While it lives, every host name reaches the fake and only the fake's CA is trusted; its
// destructor puts the default transport back (closing pooled connections, so the fake
// stops at once) and stops the fake. Use one at a time.
#include <cstdint>

#include "core/base/build_settings.hpp"
#include "fake_backlog/fake_backlog.hpp"

namespace kanvio::test {

// test_scenario(): times are relative to the moment the scenario is loaded.
// Space SPACE on the primary domain: users 1 (API_KEY) and 2 (OTHER_API_KEY); projects
// PROJECT_ID/PROJECT_KEY and OTHER_PROJECT_ID/"SUB"; issues
//   PROJ-1 (id ISSUE_ID) updated 10 min ago, comments 5 (3 h ago), 6 (20 min ago,
//          notifies user 1) and 7 (10 min ago);
//   PROJ-2 (id 101) updated 2 h ago, no comments;  PROJ-3 (id 102) updated 3 days ago;
//   SUB-1 (id 110) of the other project, updated 5 min ago.
// Space SECONDARY_SPACE on the secondary domain only: user 1 (SECONDARY_API_KEY), project
// 20 "OPS", issue OPS-1 (id 200). The version route answers PUBLISHED_VERSION.
inline constexpr const char* SPACE = "acme";
inline constexpr const char* API_KEY = "acme-key-user-1";
inline constexpr const char* OTHER_API_KEY = "acme-key-user-2";
inline constexpr std::int64_t USER_ID = 1;
inline constexpr std::int64_t PROJECT_ID = 10;
inline constexpr const char* PROJECT_KEY = "PROJ";
inline constexpr std::int64_t OTHER_PROJECT_ID = 11;
inline constexpr std::int64_t ISSUE_ID = 100;
inline constexpr const char* SECONDARY_SPACE = "globex";
inline constexpr const char* SECONDARY_API_KEY = "globex-key-user-1";
inline constexpr const char* PUBLISHED_VERSION = "0.2.0";

fake::Json test_scenario();
// The build's host names, so that the fake's certificate fits what the client asks for.
fake::Options test_options();

class FakeService {
public:
    explicit FakeService(fake::Json scenario = test_scenario(), fake::Options options = test_options());
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    fake::FakeBacklog& fake() { return _fake; }
    fake::FakeBacklog* operator->() { return &_fake; }

private:
    fake::FakeBacklog _fake;
};

} // namespace kanvio::test
