// The service operations against the fake service over real TLS: each request as sent,
// each result, domain detection, the version route, refused inputs and error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/service/api.hpp"
#include "core/service/http_client.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"

namespace kanvio {
namespace {

using kanvio::test::failure_of;

using namespace std::chrono_literals;

// `HOST` is put together from `PRIMARY`, and these constants are initialised from top to bottom
// within the file, so `PRIMARY` has to stay above it.
const std::string PRIMARY = PRIMARY_DOMAIN;
const std::string SECONDARY = SECONDARY_DOMAIN;
const std::string HOST = std::string(test::SPACE) + "." + PRIMARY;
// The expected queries below are compared as whole strings and start with this text, so a request
// that sends the key anywhere but first in its query fails.
const std::string KEY_QUERY = std::string("apiKey=") + test::API_KEY;

// Collects the time-out of every request sent while it lives.
class TimeoutRecorder {
public:
    // The observer keeps `this`, so a recorder has to stay at one address while it is registered.
    // It is therefore used as a plain local and not copied or moved.
    TimeoutRecorder() {
        http::set_request_observer([this](const http::Request& r) { seen.push_back(r.timeout); });
    }
    // The destructor body runs before `seen` is destroyed, so the observer is gone before the
    // vector it writes to.
    ~TimeoutRecorder() { http::set_request_observer({}); }
    std::vector<std::chrono::milliseconds> seen;
};

// `dump()` gives JSON text, so one helper serves both kinds of member: a text member comes out
// with its quotes (`"PROJ"` in quotes), a number bare (`7`). Expected values must be written the
// same way.
std::vector<std::string> keys_of(const Json& list, const char* member) {
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item[member].dump());
    return out;
}

// `open` DEPTH times, `inner`, then `close` DEPTH times.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    // For example, `nested(2, "[", "", "]")` gives `[[]]`, and with `{"a":`, `1` and `}` it gives
    // `{"a":{"a":1}}`. The depth of the result equals `depth` as long as `open` opens one level
    // and `inner` none.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// `TOO_DEEP` takes its number from `api::MAX_REPLY_DEPTH`, so the expected text follows a changed
// limit. `DEEP` is fixed and has to stay above that limit for the refusals below to hold.
constexpr std::size_t DEEP = 200'000;
const std::string DEEP_ARRAYS = nested(DEEP, "[", "", "]");
const std::string TOO_DEEP = "is nested deeper than " + std::to_string(api::MAX_REPLY_DEPTH) + " levels";

// googletest builds a new fixture object for each test, so every test starts with its own fake
// service. Faults, counters and scenario changes last through one test, which is why the loops
// below clear them per case.
class ApiTest : public ::testing::Test {
protected:
    test::FakeService svc;
};

// One table drives the operations through the same steps: call, check the result, then compare the
// one recorded request part by part. The `_reply` and activities calls return a wrapper, of which
// the table takes `.body`.
TEST_F(ApiTest, EachOperationSendsItsRequestAndReturnsTheBodyAsItCame) {
    struct Case {
        const char* name;
        std::function<Json()> call;
        std::string path;
        std::string query;
        std::chrono::milliseconds timeout;
        std::function<void(const Json&)> check;
    };
    // Queries are compared as sent, in order and percent-encoded: `projectId%5B%5D=10` is
    // `projectId[]=10`. The 10 here and the 100 in the comments path are written out, so they must
    // agree with `test::PROJECT_ID` and `test::ISSUE_ID`.
    const Case cases[] = {
        {"get_projects", [] { return api::get_projects(test::SPACE, test::API_KEY, PRIMARY); },
         "/api/v2/projects", KEY_QUERY, 10s,
         [](const Json& r) {
             EXPECT_EQ(keys_of(r, "projectKey"), (std::vector<std::string>{"\"PROJ\"", "\"SUB\""}));
         }},
        {"get_issues", [] { return api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY); },
         "/api/v2/issues", KEY_QUERY + "&projectId%5B%5D=10&sort=updated&order=desc&count=100", 15s,
         [](const Json& r) {
             // Only the project's own issues, the most recently updated first.
             EXPECT_EQ(keys_of(r, "issueKey"),
                       (std::vector<std::string>{"\"PROJ-1\"", "\"PROJ-2\"", "\"PROJ-3\""}));
             // A JSON null must arrive as null. `r` is const, so `[]` cannot add a missing member,
             // and the reply has to hold `assignee` itself.
             EXPECT_EQ(r[1]["assignee"], nullptr);
         }},
        {"get_issue", [] { return api::get_issue(test::SPACE, test::API_KEY, "PROJ-2", PRIMARY); },
         "/api/v2/issues/PROJ-2", KEY_QUERY, 10s,
         [](const Json& r) {
             EXPECT_EQ(r["id"], 101);
             EXPECT_EQ(r["summary"], "件名 2");
         }},
        {"get_comments",
         [] { return api::get_comments(test::SPACE, test::API_KEY, test::ISSUE_ID, PRIMARY); },
         "/api/v2/issues/100/comments", KEY_QUERY + "&minId=0&count=100&order=desc", 10s,
         [](const Json& r) {
             // Newest first, as `order=desc` asks. The ids are numbers, so they carry no inner
             // quotes, unlike the keys above.
             EXPECT_EQ(keys_of(r, "id"), (std::vector<std::string>{"7", "6", "5"}));
             EXPECT_EQ(r[1]["notifications"][0]["user"]["id"], test::USER_ID);
         }},
        {"get_activities, first of a run",
         [] { return api::get_activities(test::SPACE, test::API_KEY, PRIMARY, std::nullopt).body; },
         "/api/v2/space/activities", KEY_QUERY + "&count=100&order=desc", 10s,
         [](const Json& r) { EXPECT_EQ(r, Json::array()); }},
        {"get_activities, newer than one seen",
         [] { return api::get_activities(test::SPACE, test::API_KEY, PRIMARY, 43).body; },
         "/api/v2/space/activities", KEY_QUERY + "&minId=43&count=100&order=desc", 10s,
         [](const Json& r) { EXPECT_TRUE(r.is_array()); }},
        {"get_myself", [] { return api::get_myself(test::SPACE, test::API_KEY, PRIMARY); },
         "/api/v2/users/myself", KEY_QUERY, 10s,
         [](const Json& r) {
             EXPECT_EQ(r["id"], test::USER_ID);
             EXPECT_EQ(r["name"], "山田 太郎");
         }},
        {"get_myself_reply", [] { return api::get_myself_reply(test::SPACE, test::API_KEY, PRIMARY).body; },
         "/api/v2/users/myself", KEY_QUERY, 10s, [](const Json& r) { EXPECT_EQ(r["id"], test::USER_ID); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, `requests()` would still hold the earlier cases' requests and the
        // count of one below would fail from the second case on.
        svc->reset_counters();
        // Declared inside the loop, so its destructor takes the observer away before the next case
        // registers a new one.
        TimeoutRecorder timeouts;
        const Json result = c.call();
        c.check(result);
        const auto sent = svc->requests();
        // A fatal check, because the lines after it index `sent[0]`, which must not happen on an
        // empty list.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].host, HOST);
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].query, c.query);
        // Comparing the whole vector also proves that one request was observed. The table's `10s`
        // converts to 10000 ms on the way into `Case::timeout`.
        EXPECT_EQ(timeouts.seen, std::vector<std::chrono::milliseconds>{c.timeout});
    }
}

TEST_F(ApiTest, ListsStopAtTheHundredNewest) {
    svc->update([](Json& s) {
        auto& space = s["spaces"][0];
        // Each added issue is one second newer than the one before: i = 0 gives 00:00:00, i = 75
        // gives 00:01:15 and i = 119 gives 00:01:59. With no two times equal, the expected order
        // is unambiguous.
        for (int i = 0; i < 120; ++i) {
            char updated[32];
            std::snprintf(updated, sizeof updated, "2020-01-01T00:%02d:%02dZ", i / 60, i % 60);
            space["issues"].push_back({{"id", 1000 + i},
                                       {"projectId", test::PROJECT_ID},
                                       {"issueKey", "PROJ-" + std::to_string(1000 + i)},
                                       {"updated", updated}});
        }
        auto& comments = space["issues"][0]["comments"];
        // These share one creation time, so the time cannot order them; the result expected below
        // runs by falling id.
        for (int i = 0; i < 130; ++i)
            comments.push_back({{"id", 1000 + i}, {"created", "2020-01-01T00:00:00Z"}});
    });
    const Json issues = api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY);
    ASSERT_EQ(issues.size(), 100u);
    // The scenario's three (updated days ago at most), then the added ones, newest first.
    EXPECT_EQ(issues[0]["issueKey"], "PROJ-1");
    // From index 3 on, the key number is 1119 - (index - 3), so index 99 holds 1119 - 96 = 1023.
    // Of the 123 issues, the 23 oldest, PROJ-1000 to PROJ-1022, are cut off.
    EXPECT_EQ(issues[3]["issueKey"], "PROJ-1119");
    EXPECT_EQ(issues[99]["issueKey"], "PROJ-1023");
    const Json comments = api::get_comments(test::SPACE, test::API_KEY, test::ISSUE_ID, PRIMARY);
    ASSERT_EQ(comments.size(), 100u);
    // The hundred ids run from 1129 down to 1129 - 99 = 1030, so the scenario's own comments 5, 6
    // and 7 no longer fit.
    EXPECT_EQ(comments[0]["id"], 1129);
    EXPECT_EQ(comments[99]["id"], 1030);
}

TEST_F(ApiTest, IssueKeysStayOnePathSegment) {
    struct Case {
        const char* key;
        const char* path;
    };
    // Each key holds characters that would change the address if sent as they are: `../` would
    // climb to another route, `?` would start the query and `#` would cut the rest off. Text
    // outside ASCII goes out as its UTF-8 bytes, so `課` becomes `%E8%AA%B2`.
    const Case cases[] = {
        {"PROJ-1", "/api/v2/issues/PROJ-1"},
        {"../users/myself", "/api/v2/issues/%2E%2E%2Fusers%2Fmyself"},
        {"X?apiKey=other#f", "/api/v2/issues/X%3FapiKey%3Dother%23f"},
        {"課題 1", "/api/v2/issues/%E8%AA%B2%E9%A1%8C%201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        svc->reset_counters();
        // Either outcome is fine for the made-up keys as long as it is a 404 or the very issue
        // asked for. An error of another type leaves the loop and fails the test.
        try {
            const Json issue = api::get_issue(test::SPACE, test::API_KEY, c.key, PRIMARY);
            EXPECT_EQ(issue["issueKey"], c.key); // only the real key answers
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(e.status(), 404);
        }
        const auto sent = svc->requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, c.path);
        // The unchanged query shows that `?apiKey=other` inside a key did not become a parameter
        // of the request.
        EXPECT_EQ(sent[0].query, KEY_QUERY);
    }
    // An empty key would leave no segment after `/issues/`, so it counts as wrong input and not as
    // an issue that was not found.
    const Error empty = failure_of([] { api::get_issue(test::SPACE, test::API_KEY, "", PRIMARY); });
    EXPECT_EQ(empty.category(), ErrorCategory::Input);
}

TEST_F(ApiTest, SpaceKeysAndDomainsThatAreNotPlainHostNamesAreRefusedBeforeAnyRequest) {
    const std::string bad_spaces[] = {"evil.example/x?",    "",         "-acme",    "acme-",
                                      std::string(64, 'a'), "ac me",    "ac_me",    "acme.evil.example",
                                      "acme@evil.example",  "acme:443", "ａｃｍｅ", "acme\n"};
    for (const auto& space : bad_spaces) {
        SCOPED_TRACE(space);
        EXPECT_EQ(failure_of([&] { api::_base(space, PRIMARY); }).category(), ErrorCategory::Input);
        EXPECT_EQ(failure_of([&] { api::get_projects(space, test::API_KEY, PRIMARY); }).category(),
                  ErrorCategory::Input);
        EXPECT_EQ(failure_of([&] { api::get_issue(space, test::API_KEY, "PROJ-1", PRIMARY); }).category(),
                  ErrorCategory::Input);
        EXPECT_EQ(failure_of([&] { api::detect_domain(space, test::API_KEY); }).category(),
                  ErrorCategory::Input);
    }
    // The domain may hold dots, but no empty label, port, user part, path, query or fragment. The
    // 254 letters exceed both the 253 characters of a DNS name and the 63 of a single label.
    const std::string bad_domains[] = {"",
                                       "backlog.jp/",
                                       "backlog.jp:443",
                                       "evil.example#",
                                       "a..b",
                                       "backlog.jp.",
                                       ".backlog.jp",
                                       "user@backlog.jp",
                                       "backlog.jp?x=",
                                       std::string(254, 'a')};
    for (const auto& domain : bad_domains) {
        SCOPED_TRACE(domain);
        EXPECT_EQ(failure_of([&] { api::get_myself(test::SPACE, test::API_KEY, domain); }).category(),
                  ErrorCategory::Input);
    }
    // The counters are not reset in this test, so the empty list covers both loops: each refusal
    // came before anything was sent.
    EXPECT_TRUE(svc->requests().empty());

    // The accepted side of the same rules: capitals are kept as given, digits and an inner hyphen
    // are allowed, and 63 letters is the longest label, right below the 64 refused above.
    EXPECT_EQ(api::_base("acme", "backlog.jp"), "https://acme.backlog.jp/api/v2");
    EXPECT_EQ(api::_base("A-1", "backlog.com"), "https://A-1.backlog.com/api/v2");
    EXPECT_NO_THROW(api::_base(std::string(63, 'z'), "backlog.jp"));
}

TEST_F(ApiTest, DetectDomainTriesThePrimaryThenTheSecondary) {
    const auto [primary, user] = api::detect_domain(test::SPACE, test::API_KEY);
    EXPECT_EQ(primary, PRIMARY);
    EXPECT_EQ(user["id"], test::USER_ID);
    // A primary that answers ends the search, so the secondary is not asked at all.
    ASSERT_EQ(svc->requests().size(), 1u);

    svc->reset_counters();
    TimeoutRecorder timeouts;
    // This space exists on the secondary domain only, so the first try has to fail and the second
    // has to give the result.
    const auto [secondary, other] = api::detect_domain(test::SECONDARY_SPACE, test::SECONDARY_API_KEY);
    EXPECT_EQ(secondary, SECONDARY);
    EXPECT_EQ(other["id"], 1);
    const auto sent = svc->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].host, std::string(test::SECONDARY_SPACE) + "." + PRIMARY);
    EXPECT_EQ(sent[1].host, std::string(test::SECONDARY_SPACE) + "." + SECONDARY);
    for (const auto& r : sent) {
        EXPECT_EQ(r.path, "/api/v2/users/myself");
        EXPECT_EQ(r.query, std::string("apiKey=") + test::SECONDARY_API_KEY);
    }
    // Each try has its own 10 s, so a detection in which both hosts stall can take about twice
    // that.
    EXPECT_EQ(timeouts.seen, (std::vector<std::chrono::milliseconds>{10s, 10s}));
}

TEST_F(ApiTest, DetectDomainRaisesTheSecondarysErrorWhenBothFail) {
    const std::string secondary_host = std::string(test::SPACE) + "." + SECONDARY;
    struct Case {
        const char* name;
        // Left empty, the secondary answers for itself, and its 404 is the error expected.
        std::optional<fake::Fault> secondary_fault;
        ErrorCategory category;
        const char* says;
    };
    // The key is wrong, so the primary answers 401 every time.
    const Case cases[] = {
        {"secondary has no such space", std::nullopt, ErrorCategory::HttpStatus,
         "404 Client Error: Not Found"},
        {"secondary drops the connection", fake::Fault{.drop = true}, ErrorCategory::Network, "broken"},
        {"secondary answers no JSON", fake::Fault{.not_json = true}, ErrorCategory::Decode, "not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clear_faults();
        svc->reset_counters();
        // The fault is bound to the secondary's host, so the primary keeps answering 401. Without
        // the host it would hit both, and the test could not tell whose error came out.
        if (c.secondary_fault) svc->set_fault(secondary_host, "/", *c.secondary_fault);
        const Error e = failure_of([] { api::detect_domain(test::SPACE, "wrong-key"); });
        EXPECT_EQ(e.category(), c.category);
        const std::string text = e.what();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find(secondary_host), std::string::npos) << text;
        // The primary's 401 must not show in the text: the caller gets the secondary's error
        // alone, not a mix of both.
        EXPECT_EQ(text.find("401"), std::string::npos) << text;
        // One request per domain, also for the dropped connection, so detection does not retry.
        EXPECT_EQ(svc->requests().size(), 2u);
    }
}

TEST_F(ApiTest, AnyUnreadableReplyIsADecodingErrorAndDetectionGoesOnToTheSecondary) {
    // The space lives on the secondary domain; its primary host answers 200 with these bodies.
    const std::string primary_host = std::string(test::SECONDARY_SPACE) + "." + PRIMARY;
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    // `1e400` is well-formed JSON, but the largest double is about 1.8e308, so it cannot be
    // stored. It has to come out as a decoding error like the malformed bodies, not as some other
    // exception that would stop the detection.
    const Case cases[] = {
        {"a number out of range", {.json_body = R"({"id":1e400})"}},
        {"a negative number out of range", {.json_body = R"({"id":-1e999})"}},
        {"cut short", {.json_body = R"({"id":1,)"}},
        {"not JSON at all", {.not_json = true}},
        {"nested 200,000 deep", {.json_body = DEEP_ARRAYS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clear_faults();
        svc->reset_counters();
        svc->set_fault(primary_host, "/api/v2/users/myself", c.fault);

        // The direct call comes first to pin down the primary's own error, which the detection
        // below swallows when it moves on to the secondary.
        const Error e =
            failure_of([] { api::get_myself(test::SECONDARY_SPACE, test::SECONDARY_API_KEY, PRIMARY); });
        EXPECT_EQ(e.category(), ErrorCategory::Decode) << e.what();
        EXPECT_NE(std::string(e.what()).find("https://" + primary_host + "/api/v2/users/myself"),
                  std::string::npos)
            << e.what();

        const auto [domain, user] = api::detect_domain(test::SECONDARY_SPACE, test::SECONDARY_API_KEY);
        EXPECT_EQ(domain, SECONDARY);
        EXPECT_EQ(user["id"], 1);
        // One request from the direct call, then two from the detection: the unreadable primary
        // and the secondary that answers.
        EXPECT_EQ(svc->requests().size(), 3u);
    }
}

TEST_F(ApiTest, ADecodingErrorAfterARedirectToTheKeyHoldsNoKey) {
    static const std::string SENTINEL = "SENTINEL-key-9b2d";
    // Two different decoding failures, since each builds its own message and both must mask the
    // key.
    const fake::Fault finals[] = {{.not_json = true}, {.json_body = R"({"id":1e400})"}};
    for (const auto& final_answer : finals) {
        svc->clear_faults();
        // The redirect is used up after one request, and the fault on the next line then answers
        // at the new address. The key thus stands in the path of the final address, where dropping
        // the query alone would not remove it.
        svc->set_fault("/api/v2/projects", {.times = 1, .redirect_to = "/api/v2/" + SENTINEL + "/x"});
        svc->set_fault("/api/v2/" + SENTINEL, final_answer);
        const Error e = failure_of([] { api::get_projects(test::SPACE, SENTINEL, PRIMARY); });
        EXPECT_EQ(e.category(), ErrorCategory::Decode);
        const std::string text = e.what();
        EXPECT_EQ(text.find(SENTINEL), std::string::npos) << text;
        // The key's segment is replaced by `***` and the rest of the path stays, so the message
        // still tells where the reply came from.
        EXPECT_NE(text.find("https://" + HOST + "/api/v2/***/x"), std::string::npos) << text;
    }
}

// The parser itself would take any depth, but whatever walks the value later (a copy, a
// comparison, dump()) recurses once per level: a reply deeper than any the service sends is
// refused before it is parsed, and the other unreadable replies still are what they were.
TEST_F(ApiTest, RepliesNestedPastTheLimitAreRefusedAsUnreadable) {
    // The limit itself is still accepted; one level more is refused. What counts is depth and not
    // the number of brackets: two arrays of `LIMIT - 1` levels inside one outer array reach
    // exactly `LIMIT` and are read.
    const std::size_t LIMIT = api::MAX_REPLY_DEPTH;
    const std::string ADDRESS = "https://" + HOST + "/api/v2/issues";
    struct Case {
        const char* name;
        fake::Fault fault;
        std::optional<std::string> refused; // what the error's text begins with; nothing: the reply is read
    };
    // Brackets inside strings must not count, and the string cases catch a miscount in either
    // direction. If `]]]}}}` in a string lowered the depth, the `[]` after it, at level `LIMIT +
    // 1`, would slip through. If the `\\"` were taken for an escaped quote, the string would seem
    // to go on and hide the arrays behind it. The unclosed arrays are reported as too deep and not
    // as broken JSON, which shows that the depth is checked first.
    const Case cases[] = {
        {"a number out of range",
         {.json_body = R"({"id":1e400})"},
         "Reply from " + ADDRESS + " holds a number out of range"},
        {"cut short", {.json_body = R"({"id":1,)"}, "Reply from " + ADDRESS + " is not JSON"},
        {"not JSON at all", {.not_json = true}, "Reply from " + ADDRESS + " is not JSON"},
        {"200,000 arrays", {.json_body = DEEP_ARRAYS}, "Reply from " + ADDRESS + " " + TOO_DEEP},
        {"200,000 objects",
         {.json_body = nested(DEEP, R"({"a":)", "1", "}")},
         "Reply from " + ADDRESS + " " + TOO_DEEP},
        {"200,000 arrays never closed",
         {.json_body = std::string(DEEP, '[')},
         "Reply from " + ADDRESS + " " + TOO_DEEP},
        {"arrays at the limit", {.json_body = nested(LIMIT, "[", "", "]")}, std::nullopt},
        {"arrays one past it",
         {.json_body = nested(LIMIT + 1, "[", "", "]")},
         "Reply from " + ADDRESS + " " + TOO_DEEP},
        {"objects at the limit", {.json_body = nested(LIMIT, R"({"a":)", "1", "}")}, std::nullopt},
        {"objects one past it",
         {.json_body = nested(LIMIT + 1, R"({"a":)", "1", "}")},
         "Reply from " + ADDRESS + " " + TOO_DEEP},
        {"side by side, each at the limit",
         {.json_body = "[" + nested(LIMIT - 1, "[", "", "]") + "," + nested(LIMIT - 1, "[", "", "]") + "]"},
         std::nullopt},
        {"openers inside a string",
         {.json_body = R"([")" + std::string(1000, '[') + std::string(1000, '{') + R"("])"},
         std::nullopt},
        {"an escaped quote keeps its string open",
         {.json_body = R"(["\")" + std::string(1000, '[') + R"("])"},
         std::nullopt},
        {"closers inside a string",
         {.json_body = nested(LIMIT, "[", R"("]]]}}}",[])", "]")},
         "Reply from " + ADDRESS + " " + TOO_DEEP},
        {"an escaped backslash ends its string",
         {.json_body = R"(["\\",)" + nested(LIMIT, "[", "", "]") + "]"},
         "Reply from " + ADDRESS + " " + TOO_DEEP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clear_faults();
        svc->set_fault("/api/v2/issues", c.fault);
        auto issues = [] { return api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY); };
        if (c.refused) {
            const Error e = failure_of(issues);
            EXPECT_EQ(e.category(), ErrorCategory::Decode);
            // Only the beginning is compared, so a message may go on with details after the
            // expected text.
            EXPECT_EQ(std::string(e.what()).substr(0, c.refused->size()), *c.refused);
        } else {
            // Catching here names the case and lets the loop go on; an escaping exception would
            // end the test with the remaining cases not run.
            try {
                // Parsing the same body again gives the expected value, so a reply within the
                // limit must arrive unchanged.
                EXPECT_EQ(issues(), Json::parse(c.fault.json_body));
            } catch (const Error& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        }
    }
}

TEST_F(ApiTest, EveryOperationRefusesAReplyNestedTooDeep) {
    // The path `/` with no host matches each request, so it also covers the version route on its
    // own host and both hosts that `detect_domain` tries.
    svc->set_fault("/", {.json_body = DEEP_ARRAYS});
    // An operation added to the API needs its own row here, as the depth check is shown only for
    // the calls listed.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"get_projects", [] { api::get_projects(test::SPACE, test::API_KEY, PRIMARY); }},
        {"get_issues", [] { api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY); }},
        {"get_issues_page",
         [] { api::get_issues_page(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY, 99); }},
        {"get_issue", [] { api::get_issue(test::SPACE, test::API_KEY, "PROJ-1", PRIMARY); }},
        {"get_comments", [] { api::get_comments(test::SPACE, test::API_KEY, test::ISSUE_ID, PRIMARY); }},
        {"get_comments_page",
         [] { api::get_comments_page(test::SPACE, test::API_KEY, test::ISSUE_ID, PRIMARY, 9); }},
        {"get_activities", [] { api::get_activities(test::SPACE, test::API_KEY, PRIMARY, std::nullopt); }},
        {"get_myself_reply", [] { api::get_myself_reply(test::SPACE, test::API_KEY, PRIMARY); }},
        {"detect_domain", [] { api::detect_domain(test::SPACE, test::API_KEY); }},
        {"check_app_version", [] { api::check_app_version(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const Error e = failure_of(call);
        EXPECT_EQ(e.category(), ErrorCategory::Decode);
        EXPECT_NE(std::string(e.what()).find(TOO_DEEP), std::string::npos) << e.what();
    }
}

TEST_F(ApiTest, TheUserReplyCarriesTheRateHeaders) {
    // Five requests are allowed in the window and each one uses one up, so the first reply reports
    // 4 remaining and the second 3.
    svc->set_rate_limit(test::SPACE, fake::RateLimitMode{5, 3600s});
    const api::Reply first = api::get_myself_reply(test::SPACE, test::API_KEY, PRIMARY);
    const api::Reply second = api::get_myself_reply(test::SPACE, test::API_KEY, PRIMARY);
    EXPECT_EQ(first.body["id"], test::USER_ID);
    EXPECT_EQ(first.rate.limit, 5);
    EXPECT_EQ(first.rate.remaining, 4);
    EXPECT_EQ(second.rate.remaining, 3);
    // Two empty optionals compare equal, so without this check the comparison below would also
    // pass when neither reply had a reset time. An equal time shows that the second request did
    // not move the window.
    ASSERT_TRUE(first.rate.reset);
    EXPECT_EQ(second.rate.reset, first.rate.reset);
    EXPECT_TRUE(first.rate.date);
}

TEST_F(ApiTest, A200ReplyThatIsNotJsonIsADecodingError) {
    svc->set_fault("/api/v2/issues", {.not_json = true});
    const Error e =
        failure_of([] { api::get_issues(test::SPACE, test::API_KEY, test::PROJECT_ID, PRIMARY); });
    EXPECT_EQ(e.category(), ErrorCategory::Decode);
    const std::string text = e.what();
    EXPECT_NE(text.find("https://" + HOST + "/api/v2/issues"), std::string::npos) << text;
    // The message names the address but must not quote the page that came instead of JSON.
    EXPECT_EQ(text.find("<html"), std::string::npos) << text;
}

TEST_F(ApiTest, TheVersionRouteGivesTheVersionTextOrNothing) {
    struct Case {
        const char* name;
        std::function<void(Json&)> set;
        std::optional<std::string> expected;
    };
    // The order matters: each change stays in the scenario for the cases after it. "published"
    // changes nothing and needs the scenario as built, so it has to come first. The number 2 gives
    // nothing and is not turned into the text "2".
    const Case cases[] = {
        {"published", [](Json&) {}, test::PUBLISHED_VERSION},
        {"absent", [](Json& s) { s.erase("version"); }, std::nullopt},
        {"null", [](Json& s) { s["version"] = nullptr; }, std::nullopt},
        {"not text", [](Json& s) { s["version"] = 2; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc->update(c.set);
        svc->reset_counters();
        TimeoutRecorder timeouts;
        EXPECT_EQ(api::check_app_version(), c.expected);
        const auto sent = svc->requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].host, VERSION_HOST);
        EXPECT_EQ(sent[0].path, "/wp-json/kanvio/v1/app-version");
        // An empty query means that no API key goes to this host, which is not the user's space.
        EXPECT_EQ(sent[0].query, "");
        EXPECT_EQ(timeouts.seen, std::vector<std::chrono::milliseconds>{8s});
    }
}

TEST_F(ApiTest, AStatusErrorNamesTheAddressWithoutItsQuery) {
    // The request did carry the key in its query. Comparing the full text proves that it ends at
    // the path, with no `?apiKey=` after it.
    try {
        api::get_issue(test::SPACE, test::API_KEY, "NOPE-9", PRIMARY);
        FAIL() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(std::string(e.what()),
                  "404 Client Error: Not Found for url: https://" + HOST + "/api/v2/issues/NOPE-9");
    }
}

TEST_F(ApiTest, NoErrorTextContainsTheApiKey) {
    static const std::string SENTINEL = "SENTINEL-key-5c1e";
    // The sentinel is a key the service does not know, so without a fault a call gets a 401. The
    // domain can be replaced for the case that needs a host name the certificate does not cover.
    auto projects = [](const std::string& domain = PRIMARY) {
        api::get_projects(test::SPACE, SENTINEL, domain);
    };
    struct Case {
        const char* name;
        std::optional<fake::Fault> fault;
        std::function<void()> call;
        ErrorCategory category;
    };
    // Several faults put the key into the address itself, since a message could repeat a
    // redirect's target as easily as the first address. The loop keeps redirecting because its
    // fault has no `times`; the case with the key in the path redirects once and then fails with a
    // status. The large body is a single byte over the limit.
    const Case cases[] = {
        {"401 for an unknown key", std::nullopt, [&] { projects(); }, ErrorCategory::HttpStatus},
        {"500", fake::Fault{.status = 500}, [&] { projects(); }, ErrorCategory::HttpStatus},
        {"TLS name mismatch", std::nullopt, [&] { projects("example.org"); }, ErrorCategory::Network},
        {"not JSON", fake::Fault{.not_json = true}, [&] { projects(); }, ErrorCategory::Decode},
        {"dropped", fake::Fault{.drop = true}, [&] { projects(); }, ErrorCategory::Network},
        {"redirect to http",
         fake::Fault{.redirect_to = "http://" + HOST + "/api/v2/projects?apiKey=" + SENTINEL},
         [&] { projects(); }, ErrorCategory::Network},
        {"redirect loop", fake::Fault{.redirect_to = "/api/v2/projects?apiKey=" + SENTINEL},
         [&] { projects(); }, ErrorCategory::Network},
        {"redirect with the key in the path", fake::Fault{.times = 1, .redirect_to = "/api/v2/" + SENTINEL},
         [&] { projects(); }, ErrorCategory::HttpStatus},
        {"too large", fake::Fault{.body_bytes = http::MAX_BODY_BYTES + 1}, [&] { projects(); },
         ErrorCategory::Network},
        {"both domains in detection", std::nullopt, [&] { api::detect_domain(test::SPACE, SENTINEL); },
         ErrorCategory::HttpStatus},
        {"comments", fake::Fault{.status = 403},
         [&] { api::get_comments(test::SPACE, SENTINEL, 1, PRIMARY); }, ErrorCategory::HttpStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without a fault rely on this, or they would meet the fault of the case before
        // them.
        svc->clear_faults();
        if (c.fault) svc->set_fault("/api/v2/", *c.fault);
        const Error e = failure_of(c.call);
        EXPECT_EQ(e.category(), c.category) << e.what();
        EXPECT_EQ(std::string(e.what()).find(SENTINEL), std::string::npos) << e.what();
    }
    // Connection refused and the time-out: the transport seam points at nothing, and a
    // stall would take the full 10 s here (the client's own test covers it with a short one).
    http::set_transport_override({"127.0.0.1:1", svc->ca_file()});
    const Error refused = failure_of([&] { projects(); });
    // The fake service is put back right after the one call that needed the dead address, before
    // the checks.
    http::set_transport_override({svc->connect_to(), svc->ca_file()});
    EXPECT_EQ(refused.category(), ErrorCategory::Network);
    EXPECT_EQ(std::string(refused.what()).find(SENTINEL), std::string::npos) << refused.what();
}

} // namespace
} // namespace kanvio
