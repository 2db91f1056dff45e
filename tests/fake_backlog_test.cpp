// What other tests and the demo rely on in the fake service itself: the service's answers
// to wrong keys and hosts, run-time changes, fault counts, live mode and the executable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/service/api.hpp"
#include "core/service/http_client.hpp"
#include "support/fake_service.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;

const std::string PRIMARY = PRIMARY_DOMAIN;

int status_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpStatusError& e) {
        return e.status();
    }
    return 200;
}

TEST(FakeBacklog, AnswersLikeTheServiceToWrongKeysHostsAndIssues) {
    test::FakeService svc;
    struct Case {
        const char* name;
        std::function<void()> call;
        int status;
    };
    const Case cases[] = {
        {"own key", [] { api::get_projects(test::SPACE, test::OTHER_API_KEY, PRIMARY); }, 200},
        {"unknown key", [] { api::get_projects(test::SPACE, "nobody", PRIMARY); }, 401},
        {"key of another space", [] { api::get_projects(test::SPACE, test::SECONDARY_API_KEY, PRIMARY); },
         403},
        {"space on the other domain", [] { api::get_myself(test::SPACE, test::API_KEY, SECONDARY_DOMAIN); },
         404},
        {"unknown issue", [] { api::get_issue(test::SPACE, test::API_KEY, "PROJ-404", PRIMARY); }, 404},
        {"issue by id", [] { api::get_issue(test::SPACE, test::API_KEY, "101", PRIMARY); }, 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_of(c.call), c.status) << c.name;
}

TEST(FakeBacklog, RelativeTimesAreFixedAtLoadAndCommentsCanBeAdded) {
    test::FakeService svc;
    const Json issue = api::get_issue(test::SPACE, test::API_KEY, "PROJ-2", PRIMARY);
    const std::string two_hours_ago = issue["updated"];
    EXPECT_EQ(two_hours_ago.size(), 20u) << two_hours_ago; // 2026-12-16T08:00:00Z
    EXPECT_LT(two_hours_ago, fake::now_text());
    EXPECT_FALSE(issue.contains("comments"));

    const Json added = svc->add_comment(test::SPACE, "PROJ-2", "新しいコメント", {test::USER_ID});
    EXPECT_EQ(added["id"], 8); // after the scenario's 5, 6 and 7
    const Json comments = api::get_comments(test::SPACE, test::API_KEY, 101, PRIMARY);
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0]["notifications"][0]["user"]["id"], test::USER_ID);
    const Json updated = api::get_issue(test::SPACE, test::API_KEY, "PROJ-2", PRIMARY);
    EXPECT_EQ(updated["updated"], comments[0]["created"]);
    EXPECT_GT(updated["updated"].get<std::string>(), two_hours_ago);
    EXPECT_THROW(svc->add_comment(test::SPACE, "NOPE-1", "x"), std::out_of_range);
}

TEST(FakeBacklog, TheFeedTellsOfEachChangeInTheServicesShape) {
    test::FakeService svc;
    auto feed = [](std::optional<std::int64_t> min_id) {
        return api::get_activities(test::SPACE, test::API_KEY, PRIMARY, min_id).body;
    };
    EXPECT_EQ(feed(std::nullopt), Json::array()) << "nothing happened since the scenario was loaded";

    const Json comment = svc->add_comment(test::SPACE, "PROJ-2", "コメント");
    svc->update([](Json& s) {
        auto& issues = s["spaces"][0]["issues"];
        issues[0]["updated"] = fake::now_text(); // PROJ-1 changed
        Json created = issues[2];
        created["id"] = 150;
        created["issueKey"] = "SUB-9";
        created["projectId"] = test::OTHER_PROJECT_ID;
        issues.push_back(created); // a new issue of the other project
    });
    const Json all = feed(std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    // Newest first: the new issue, PROJ-1 updated, the comment on PROJ-2.
    EXPECT_EQ(all[0]["type"], 1);
    EXPECT_EQ(all[0]["project"],
              (Json{{"id", test::OTHER_PROJECT_ID}, {"projectKey", "SUB"}, {"name", "サブ"}}))
        << all[0].dump();
    EXPECT_EQ(all[0]["content"]["key_id"], 9);
    EXPECT_EQ(all[1]["type"], 2);
    EXPECT_EQ(all[1]["content"]["id"], test::ISSUE_ID);
    EXPECT_EQ(all[2]["type"], 3);
    EXPECT_EQ(all[2]["project"]["id"], test::PROJECT_ID);
    EXPECT_EQ(all[2]["content"]["comment"]["id"], comment["id"]);
    EXPECT_EQ(all[2]["content"]["summary"], "件名 2") << all[2].dump();
    EXPECT_GT(all[0]["id"].get<std::int64_t>(), all[1]["id"].get<std::int64_t>());
    EXPECT_EQ(all[2]["created"], comment["created"]);
    EXPECT_FALSE(all[2]["createdUser"].contains("apiKey"));

    // minId is inclusive; the page holds `count` of the newest.
    const std::int64_t oldest = all[2]["id"];
    EXPECT_EQ(feed(oldest + 1).size(), 2u);
    EXPECT_EQ(feed(all[0]["id"].get<std::int64_t>() + 1), Json::array());
    EXPECT_EQ(status_of([] { api::get_activities(test::SPACE, "nobody", PRIMARY, std::nullopt); }), 401);
}

TEST(FakeBacklog, FaultsServeTheirCountAndOnlyTheirHost) {
    test::FakeService svc;
    svc->set_fault(std::string(test::SPACE) + "." + PRIMARY, "/api/v2/projects", {.status = 503, .times = 2});
    auto projects = [] { api::get_projects(test::SPACE, test::API_KEY, PRIMARY); };
    EXPECT_EQ(status_of([] {
                  api::get_projects(test::SECONDARY_SPACE, test::SECONDARY_API_KEY, SECONDARY_DOMAIN);
              }),
              200);
    EXPECT_EQ(status_of(projects), 503);
    EXPECT_EQ(status_of(projects), 503);
    EXPECT_EQ(status_of(projects), 200);
}

TEST(FakeBacklog, LiveModeKeepsUpdatingIssues) {
    fake::Options options = test::test_options();
    options.live = true;
    options.live_interval_ms = 20;
    test::FakeService svc(test::test_scenario(), options);
    auto comment_count = [&] {
        const Json now = svc->scenario();
        std::size_t n = 0;
        for (const auto& i : now["spaces"][0]["issues"])
            n += i.value("comments", Json::array()).size();
        return n;
    };
    const std::size_t before = comment_count();
    const std::string started = fake::now_text();
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (comment_count() < before + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(comment_count(), before + 5);
    // The newest issue is the one just commented on, and the service says so.
    const Json issues = api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY);
    const Json other = api::get_issues(test::SPACE, test::API_KEY, test::OTHER_PROJECT_ID, PRIMARY);
    const std::string newest =
        std::max(issues[0]["updated"].get<std::string>(), other[0]["updated"].get<std::string>());
    EXPECT_GE(newest, started);
}

// What a request to the fake ends in: the status, or 0 when no connection could be made.
int outcome_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpStatusError& e) {
        return e.status();
    } catch (const Error& e) {
        if (e.category() == ErrorCategory::Network) return 0;
        throw;
    }
    return 200;
}

TEST(FakeBacklog, FailureStatesSwitchOnAndOffWhileItRuns) {
    test::FakeService svc;
    auto projects = [] { api::get_projects(test::SPACE, test::API_KEY, PRIMARY); };
    auto issues = [] { api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY); };
    auto other_space = [] {
        api::get_projects(test::SECONDARY_SPACE, test::SECONDARY_API_KEY, SECONDARY_DOMAIN);
    };
    struct Case {
        const char* command;
        std::vector<std::pair<std::function<void()>, int>> expected; // in this order
    };
    const Case cases[] = {
        {"refuse-key acme 2",
         {{projects, 200}, {issues, 200}, {projects, 401}, {issues, 401}, {other_space, 200}}},
        {"refuse-key acme", {{projects, 401}}},
        {"remove-project acme PROJ", {{issues, 404}, {projects, 200}, {other_space, 200}}},
        {"unavailable acme 30", {{projects, 503}, {issues, 503}, {other_space, 200}}},
        {"unavailable * 30", {{projects, 503}, {other_space, 503}}},
        {"offline", {{projects, 0}, {other_space, 0}}},
        // Each kind of request has its own budget: the project list reads, the issue list searches.
        {"rate-limit acme 1", {{projects, 200}, {projects, 429}, {issues, 200}, {issues, 429}, {other_space, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(svc->apply_command(c.command), "");
        for (const auto& [call, status] : c.expected)
            EXPECT_EQ(outcome_of(call), status);
        ASSERT_EQ(svc->apply_command("ok"), "");
        EXPECT_EQ(outcome_of(projects), 200);
        EXPECT_EQ(outcome_of(issues), 200);
    }
    // A removed project is also left out of the project list, until "ok".
    svc->apply_command("remove-project acme SUB");
    EXPECT_EQ(api::get_projects(test::SPACE, test::API_KEY, PRIMARY).size(), 1u);
    svc->apply_command("ok");
    EXPECT_EQ(api::get_projects(test::SPACE, test::API_KEY, PRIMARY).size(), 2u);

    for (const char* bad : {"refuse-key", "unavailable acme soon", "rate-limit acme -1", "clock", "dance",
                            "remove-project acme NOPE"})
        EXPECT_NE(svc->apply_command(bad), "") << bad;
}

TEST(FakeBacklog, AFailureForAWhileEndsByItself) {
    test::FakeService svc;
    svc->set_unavailable(test::SPACE, 300ms);
    auto projects = [] { api::get_projects(test::SPACE, test::API_KEY, PRIMARY); };
    EXPECT_EQ(outcome_of(projects), 503);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(outcome_of(projects), 200);
}

TEST(FakeBacklog, RateLimitModeSendsItsHeadersOnEveryReplyAnd429BeyondTheBudgetOfEachKind) {
    test::FakeService svc;
    svc->set_rate_limit(test::SPACE, fake::RateLimitMode{3, 3600s});
    // The window opens with the first request and closes an hour later.
    const std::int64_t opened =
        std::chrono::duration_cast<std::chrono::seconds>(svc->now().time_since_epoch()).count();
    std::optional<std::int64_t> hour_end;
    for (std::int64_t left : {2, 1, 0}) {
        const api::Reply r = api::get_issues_page(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY, 0);
        EXPECT_EQ(r.rate.limit, 3);
        EXPECT_EQ(r.rate.remaining, left);
        ASSERT_TRUE(r.rate.reset);
        if (!hour_end) hour_end = r.rate.reset;
        EXPECT_EQ(r.rate.reset, hour_end);
    }
    EXPECT_GE(*hour_end, opened + 3600);
    EXPECT_LE(*hour_end, opened + 3601);
    try {
        api::get_issues_page(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY, 100);
        ADD_FAILURE() << "the fourth issue list was served";
    } catch (const RateLimitError& e) {
        EXPECT_EQ(e.rate().remaining, 0);
        EXPECT_EQ(e.rate().reset, hour_end);
    }
    // Reads are counted apart from searches, as the service counts them: a window of their own.
    const api::Reply comments =
        api::get_comments_page(test::SPACE, test::API_KEY, test::ISSUE_ID, PRIMARY, std::nullopt);
    EXPECT_EQ(comments.rate.limit, 3);
    EXPECT_EQ(comments.rate.remaining, 2);
    // Another space has no limit, and no headers say so.
    const api::Reply other =
        api::get_issues_page(test::SECONDARY_SPACE, test::SECONDARY_API_KEY, 20, SECONDARY_DOMAIN, 0);
    EXPECT_FALSE(other.rate.limit);
    EXPECT_TRUE(other.rate.date);
}

// The demo executable: prints where it listens, serves, and ends on SIGTERM.
TEST(FakeBacklogExecutable, PrintsItsAddressServesAndStopsOnSigterm) {
    const std::filesystem::path exe =
        std::filesystem::path(KANVIO_TEST_BINARY_DIR) / "tools/fake_backlog/fake-backlog";
    if (!std::filesystem::exists(exe)) GTEST_SKIP() << "build the fake-backlog target first: " << exe;
    const std::filesystem::path ca =
        std::filesystem::temp_directory_path() / ("fake-ca-" + std::to_string(::getpid()) + ".pem");
    const std::filesystem::path control =
        std::filesystem::temp_directory_path() / ("fake-control-" + std::to_string(::getpid()));

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const std::string ca_text = ca.string();
        const std::string control_text = control.string();
        ::execl(exe.c_str(), exe.c_str(), "--ca-out", ca_text.c_str(), "--control", control_text.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::FILE* lines = ::fdopen(out[0], "r");
    std::map<std::string, std::string> printed;
    char buf[512];
    while (printed.size() < 3 && std::fgets(buf, sizeof buf, lines) != nullptr) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos) printed[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(printed["ca_file"], ca.string());
    EXPECT_EQ(printed["connect_to"], "127.0.0.1:" + printed["port"]);

    http::set_transport_override({printed["connect_to"], printed["ca_file"]});
    // The demo scenario's own space and key.
    EXPECT_EQ(api::get_myself("demo", "demo-api-key-0001", PRIMARY)["id"], 1);
    EXPECT_TRUE(api::check_app_version().has_value());
    // A line written to the control file switches a failure state on, and "ok" off again.
    auto myself = [] { api::get_myself("demo", "demo-api-key-0001", PRIMARY); };
    auto command = [&](const char* line) {
        { std::ofstream(control) << line << "\n"; }
        const std::string expected = std::string("control: ") + line + ": ok";
        std::string got;
        if (std::fgets(buf, sizeof buf, lines) != nullptr) got = buf;
        if (!got.empty() && got.back() == '\n') got.pop_back();
        EXPECT_EQ(got, expected);
    };
    command("refuse-key demo");
    EXPECT_EQ(status_of(myself), 401);
    command("ok");
    EXPECT_EQ(status_of(myself), 200);
    http::set_transport_override({});

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(lines);
    std::filesystem::remove(ca);
}

} // namespace
} // namespace kanvio
