// The shared HTTPS client against the fake service over real TLS: connection reuse,
// concurrency, per-wait time-outs, redirects, size limit, error texts.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/base/threads.hpp"
#include "core/service/http_client.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"

namespace kanvio {
namespace {

using kanvio::test::failure_of;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The name that addresses, certificate check and error texts use. The connection itself goes to a
// loopback port through the transport override, so no name is looked up outside.
const std::string HOST = std::string(test::SPACE) + "." + PRIMARY_DOMAIN;
// Travels in the query; the requests below do not name it as their secret, so nothing
// would hide it if an error text were built from the full address.
constexpr const char* SENTINEL = "SENTINEL-7f3a9c";

http::Request request(const std::string& path, std::chrono::milliseconds timeout = 2s,
                      const std::string& key = test::API_KEY) {
    http::Request r;
    r.url = "https://" + HOST + path;
    r.query = {{"apiKey", key}};
    r.timeout = timeout;
    return r;
}

// Measured on the steady clock, so an adjustment of the system time during a test cannot distort
// the limits.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(HttpEncoding, QueryComponentsAreFormEncodedAndPathSegmentsStayWhole) {
    struct Case {
        const char* in;
        const char* query;
        const char* segment;
    };
    // The encodings differ in the space, which is + in a query but %20 in a path, and in the dots
    // of "..", which are escaped only in a segment, where they could otherwise climb to the
    // parent. Text outside ASCII is escaped byte by byte in UTF-8: two characters of three bytes
    // give six escapes.
    const Case cases[] = {
        {"projectId[]", "projectId%5B%5D", "projectId%5B%5D"},
        {"PROJ-12_a~", "PROJ-12_a~", "PROJ-12_a~"},
        {"a b+c", "a+b%2Bc", "a%20b%2Bc"},
        {"../x?y=1#z&", "..%2Fx%3Fy%3D1%23z%26", "%2E%2E%2Fx%3Fy%3D1%23z%26"},
        {"課題", "%E8%AA%B2%E9%A1%8C", "%E8%AA%B2%E9%A1%8C"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::form_encode(c.in), c.query) << c.in;
        EXPECT_EQ(http::encode_path_segment(c.in), c.segment) << c.in;
    }
}

class HttpClientTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so requests, connections and faults start
    // afresh every time.
    test::FakeService svc;
};

TEST_F(HttpClientTest, SequentialRequestsFromThreeThreadsInTurnUseOneConnection) {
    constexpr int REQUESTS = 10;
    std::mutex m;
    std::condition_variable turn_changed;
    int turn = 0;
    std::vector<long> statuses;
    auto worker = [&](int index) {
        for (;;) {
            std::unique_lock lock(m);
            // Thread 0 sends requests 0, 3, 6 and 9, the others three each. The first half of the
            // condition lets threads still waiting leave once all ten are done; without it join()
            // would hang.
            turn_changed.wait(lock, [&] { return turn >= REQUESTS || turn % 3 == index; });
            if (turn >= REQUESTS) return;
            // The lock is released for the exchange, yet no two requests overlap: turn does not
            // move until this thread has its answer, so the others keep waiting.
            lock.unlock();
            const long status = http::get(request("/api/v2/projects")).status;
            lock.lock();
            statuses.push_back(status);
            ++turn;
            // All must be woken, since only one particular thread can go on; notify_one might pick
            // the other, which would go back to sleep and stall the test.
            turn_changed.notify_all();
        }
    };
    std::thread a(worker, 0), b(worker, 1), c(worker, 2);
    a.join();
    b.join();
    c.join();

    EXPECT_EQ(statuses, std::vector<long>(REQUESTS, 200));
    EXPECT_EQ(svc->requests().size(), static_cast<std::size_t>(REQUESTS));
    // One connection for three threads shows that idle connections are shared between threads and
    // not kept per thread.
    EXPECT_EQ(svc->connections(), 1);
    EXPECT_EQ(svc->handshakes(), 1);
}

TEST_F(HttpClientTest, ConcurrentRequestsGetConnectionsOfTheirOwnAndDoNotWaitForEachOther) {
    // The delay has to be long against the start of two threads, because the gap between the
    // requests' arrivals is measured against it.
    svc->set_fault("/api/v2/projects", {.delay_ms = 1000});
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    // Atomic, because both threads may count their success at the same moment.
    std::atomic<int> ok{0};
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            if (http::get(request("/api/v2/projects")).status == 200) ++ok;
        });
    for (auto& t : threads)
        t.join();
    const double elapsed = seconds_since(start);

    EXPECT_EQ(ok, 2);
    EXPECT_GE(elapsed, 1.0);
    // Had the second request waited for the first, it would have reached the service only
    // after the first one's answer, a whole delay later (the total time says the same, but
    // a loaded machine stretches it).
    const auto requests = svc->requests();
    // Fatal on failure, as the two elements are indexed next.
    ASSERT_EQ(requests.size(), 2u);
    // The absolute difference, so the check does not depend on the order in which the two requests
    // were recorded.
    const auto gap =
        requests[1].at > requests[0].at ? requests[1].at - requests[0].at : requests[0].at - requests[1].at;
    EXPECT_LT(gap, std::chrono::milliseconds(1000)) << "the two requests waited for each other";
    EXPECT_EQ(svc->connections(), 2);
}

// Each case must end in a time-out within the budget after the request's time-out.
TEST_F(HttpClientTest, AServerThatSendsNothingForTheTimeOutIsCutOff) {
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    // The silent answer would come after five seconds, well beyond the two allowed, so only the
    // client's own time-out can end the wait in time.
    const Case cases[] = {
        {"stall mid-body", {.stall_mid_body = true}},
        {"no answer at all", {.delay_ms = 5000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clear_faults();
        svc->set_fault("/api/v2/issues", c.fault);
        const auto start = Clock::now();
        // The sentinel is sent as the key, so any error text built from the full address would
        // contain it.
        const Error e = failure_of([] { http::get(request("/api/v2/issues", 1s, SENTINEL)); });
        const double elapsed = seconds_since(start);
        EXPECT_EQ(e.category(), ErrorCategory::Network);
        // Both bounds matter: ending before one second would cut off a server that is merely slow,
        // ending after two would not honour the time-out.
        EXPECT_GE(elapsed, 1.0);
        EXPECT_LT(elapsed, 2.0);
        const std::string text = e.what();
        EXPECT_NE(text.find("Timed out"), std::string::npos) << text;
        EXPECT_NE(text.find(HOST), std::string::npos) << text;
        EXPECT_EQ(text.find(SENTINEL), std::string::npos) << text;
        // Stricter than looking for the sentinel: no part of the query may appear, not even its
        // parameter names.
        EXPECT_EQ(text.find('?'), std::string::npos) << text;
    }
}

TEST_F(HttpClientTest, AServerSilentDuringTheTlsHandshakeIsCutOffAfterTheTimeOut) {
    // Listening but never accepting: the kernel completes TCP, nobody answers the hello.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and the kernel picks a free one; getsockname below tells
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // Sends the connection to the silent listener while the address still names the usual host.
    http::set_transport_override({"127.0.0.1:" + std::to_string(ntohs(a.sin_port)), svc->ca_file()});

    const auto start = Clock::now();
    const Error e = failure_of([] { http::get(request("/api/v2/projects", 1s, SENTINEL)); });
    const double elapsed = seconds_since(start);
    ::close(s);
    // The override is not tied to a request, so it is pointed back at the fake service; later
    // requests would otherwise go to the closed listener.
    http::set_transport_override({svc->connect_to(), svc->ca_file()});

    EXPECT_EQ(e.category(), ErrorCategory::Network);
    EXPECT_GE(elapsed, 0.95); // libcurl's own connect timer, counted in whole milliseconds
    EXPECT_LT(elapsed, 2.0);
    const std::string text = e.what();
    // The text names the host of the address and not the loopback port actually connected to.
    EXPECT_NE(text.find("Timed out connecting to " + HOST), std::string::npos) << text;
    EXPECT_EQ(text.find(SENTINEL), std::string::npos) << text;
}

TEST_F(HttpClientTest, TheTimeOutBoundsEachWaitNotTheWholeExchange) {
    // Four pieces 0.4 s apart: 1.6 s in all, never 1 s without a byte.
    svc->set_fault("/api/v2/issues", {.trickle_ms = 400});
    const auto start = Clock::now();
    const auto reply = http::get(request("/api/v2/issues", 1s));
    // Shows that the exchange really outlasted its one-second time-out, so success below cannot
    // come from a quick reply. The bound is a little under the 1.6 seconds to leave room for timer
    // inaccuracy.
    EXPECT_GE(seconds_since(start), 1.5);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.starts_with("[{")) << reply.body;
}

TEST_F(HttpClientTest, StatusErrorsGiveDigitsReasonAndTheAddressWithoutItsQuery) {
    struct Case {
        int status;
        const char* text;
    };
    // 499 has no standard reason phrase, so the name of its class stands in for it and appears
    // twice in the text.
    const Case cases[] = {
        {401, "401 Client Error: Unauthorized for url: "},
        {403, "403 Client Error: Forbidden for url: "},
        {404, "404 Client Error: Not Found for url: "},
        {429, "429 Client Error: Too Many Requests for url: "},
        {499, "499 Client Error: Client Error for url: "},
        {500, "500 Server Error: Internal Server Error for url: "},
        {503, "503 Server Error: Service Unavailable for url: "},
    };
    for (const auto& c : cases) {
        svc->clear_faults();
        svc->set_fault("/api/v2/projects", {.status = c.status});
        try {
            http::get(request("/api/v2/projects", 2s, SENTINEL));
            // Reached only when nothing was thrown; without it a status wrongly taken as success
            // would pass unnoticed.
            ADD_FAILURE() << c.status << " did not fail";
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.category(), ErrorCategory::HttpStatus);
            // The inner brackets are needed: they make a std::string first, as two character
            // pointers cannot be added. Comparing the whole text also proves that neither query
            // nor key is appended.
            EXPECT_EQ(std::string(e.what()), c.text + ("https://" + HOST + "/api/v2/projects"));
        }
    }
}

TEST_F(HttpClientTest, ARequestThatKeepsNoConnectionClosesItWithTheAnswer) {
    auto once = request("/api/v2/projects");
    // Applies to this one request only; the two that follow use the default and should share a
    // connection.
    once.keep_connection = false;
    EXPECT_EQ(http::get(once).status, 200);
    EXPECT_EQ(http::get(request("/api/v2/projects")).status, 200);
    EXPECT_EQ(http::get(request("/api/v2/projects")).status, 200);
    // The first connection was not reused; the second one was, and the option did not stay.
    EXPECT_EQ(svc->connections(), 2);
    // Three requests, two handshakes: the first connection is closed with its answer, the second
    // serves both later requests.
    EXPECT_EQ(svc->handshakes(), 2);
}

// Transfer handles are kept between requests: whatever way an exchange ended, the next one
// on the same thread starts clean (nothing left in the multi handle, no option of the last
// request, its address and headers forgotten).
TEST_F(HttpClientTest, AfterEveryKindOfEndingTheNextRequestIsServedAsNew) {
    struct Case {
        const char* name;
        fake::Fault fault;
        ErrorCategory category;
        // Needs a second thread, because the case's own thread is blocked in the request when the
        // stop has to come.
        bool stop = false; // the thread is asked to stop once the request arrived
    };
    // The delay in the last case exceeds the 500 ms time-out, so if the stop went unheeded the
    // error would be of category Network and not Stopped.
    const Case cases[] = {
        {"time-out mid-body", {.stall_mid_body = true}, ErrorCategory::Network},
        {"connection dropped", {.drop = true}, ErrorCategory::Network},
        {"redirect refused", {.redirect_to = "http://" + HOST + "/api/v2/projects"}, ErrorCategory::Network},
        {"status error",
         {.status = 500, .headers = {{"X-RateLimit-Remaining", "3"}}},
         ErrorCategory::HttpStatus},
        {"stopped", {.delay_ms = 5000}, ErrorCategory::Stopped, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clear_faults();
        // Also needed by the stopper, which waits for the list of requests to fill: with entries
        // left from the previous case it would ask for the stop before this request had arrived.
        svc->reset_counters();
        svc->set_fault("/api/v2/issues", c.fault);
        std::stop_source stop;
        // Optional, so that the scope exists only in the case that stops and can be ended before
        // the follow-up request.
        std::optional<StopScope> scope;
        std::thread stopper;
        if (c.stop) {
            // Put in place on this thread, the one that makes the request; the stopper merely
            // triggers the source.
            scope.emplace(stop.get_token());
            stopper = std::thread([&] {
                while (svc->requests().empty())
                    std::this_thread::sleep_for(10ms);
                stop.request_stop();
            });
        }
        const Error e = failure_of([] { http::get(request("/api/v2/issues", 500ms, SENTINEL)); });
        // Joined before the loop goes on, as the stopper refers to this iteration's stop source
        // and a joinable thread must not be destroyed.
        if (stopper.joinable()) stopper.join();
        // Has to end before the next request, which would otherwise run under a token already
        // asked to stop.
        scope.reset();
        EXPECT_EQ(e.category(), c.category) << e.what();

        // A different path, since the fault on the first one is still set. It runs on the same
        // thread, so it meets whatever the failed exchange left behind.
        const auto reply = http::get(request("/api/v2/users/myself", 2s));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.address, "https://" + HOST + "/api/v2/users/myself");
        EXPECT_EQ(fake::Json::parse(reply.body).at("id").get<std::int64_t>(), test::USER_ID);
        // The status error case sent a remaining count of 3; a value here would mean that headers
        // outlive their reply.
        EXPECT_FALSE(reply.rate.remaining) << "a header of the failed reply";
        EXPECT_EQ(svc->requests().back().path, "/api/v2/users/myself");
    }
}

TEST(HttpDate, AllThreeFormsAreReadAndAnythingElseIsNot) {
    constexpr std::int64_t NOV_6_1994 = 784111777; // 08:49:37 UTC
    // The accepted forms are the standard's fixed one, the older one with a two-digit year, and
    // that of asctime; surrounding white space is ignored. Refused are a zone other than GMT, a
    // day the month does not have, hour 25 and a one-digit day in the first form. The epoch itself
    // reads as 0, which is distinct from no value.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", NOV_6_1994},
        {"  Sun, 06 Nov 1994 08:49:37 GMT\r\n", NOV_6_1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", NOV_6_1994},
        {"Sun Nov  6 08:49:37 1994", NOV_6_1994},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 16 Dec 2026 18:00:00 GMT", 1797444000},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, epoch] : cases)
        EXPECT_EQ(http::parse_http_date(text), epoch) << text;
}

TEST_F(HttpClientTest, RateLimitHeadersAndTheDateReachRepliesAndStatusErrors) {
    const std::vector<std::pair<std::string, std::string>> headers = {{"X-RateLimit-Limit", "150"},
                                                                      {"X-RateLimit-Remaining", "7"},
                                                                      {"X-RateLimit-Reset", "1797357660"},
                                                                      {"Retry-After", "42"}};
    // times = 1 uses the fault up with this request, so the next reply comes without these
    // headers.
    svc->set_fault("/api/v2/projects", {.times = 1, .headers = headers});
    const http::Response ok = http::get(request("/api/v2/projects"));
    EXPECT_EQ(ok.rate.limit, 150);
    EXPECT_EQ(ok.rate.remaining, 7);
    EXPECT_EQ(ok.rate.reset, 1797357660);
    EXPECT_EQ(ok.rate.retry_after, 42);
    // The fake stamps every reply with its clock; five minutes ahead here.
    svc->set_clock_offset(300s);
    // Taken just before the request; the tolerance of two seconds below covers the rounding and
    // the time the exchange takes.
    const auto expected =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() +
        300;
    const http::Response plain = http::get(request("/api/v2/projects"));
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(plain.rate.date);
    EXPECT_NEAR(static_cast<double>(*plain.rate.date), static_cast<double>(expected), 2.0);
    // The previous reply on this thread had a limit and a retry time; both must be absent now and
    // not carried over.
    EXPECT_FALSE(plain.rate.limit);
    EXPECT_FALSE(plain.rate.retry_after);

    // A 429 is an error of its own kind, still a status error with the digits, and carries
    // the headers; Retry-After given as a date counts from the reply's Date.
    svc->set_fault("/api/v2/projects", {.status = 429,
                                        .times = 1,
                                        .headers = {{"X-RateLimit-Remaining", "0"},
                                                    {"Retry-After", "Wed, 16 Dec 2026 18:01:00 GMT"},
                                                    {"Date", "Wed, 16 Dec 2026 18:00:00 GMT"}}});
    try {
        http::get(request("/api/v2/projects"));
        ADD_FAILURE() << "429 did not fail";
    } catch (const RateLimitError& e) {
        EXPECT_EQ(e.status(), 429);
        EXPECT_EQ(e.rate().remaining, 0);
        // 18:01:00 minus 18:00:00 gives 60 seconds. Counting from the reply's own Date keeps the
        // result independent of this machine's clock.
        EXPECT_EQ(e.rate().retry_after, 60);
        EXPECT_EQ(e.rate().date, 1797444000);
    }
    svc->set_fault("/api/v2/projects",
                   {.status = 503, .times = 1, .headers = {{"X-RateLimit-Remaining", "3"}}});
    try {
        http::get(request("/api/v2/projects"));
        ADD_FAILURE() << "503 did not fail";
    } catch (const RateLimitError&) {
        // This handler must come first: RateLimitError is also an HttpStatusError, and the general
        // handler would swallow it. The remaining count in the headers does not turn a 503 into a
        // rate limit.
        ADD_FAILURE() << "a 503 is not a rate limit";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.rate().remaining, 3);
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedToHttpsOnlyAndBoundedInNumber) {
    // To https on the same service: followed, and the final address is reported.
    svc->set_fault("/api/v2/projects",
                   {.times = 1, .redirect_to = "/api/v2/users/myself?apiKey=" + std::string(test::API_KEY)});
    const auto reply = http::get(request("/api/v2/projects"));
    EXPECT_EQ(reply.status, 200);
    // The location carried the key in its query; the reported address drops the query of the final
    // hop as well.
    EXPECT_EQ(reply.address, "https://" + HOST + "/api/v2/users/myself");
    EXPECT_NE(reply.body.find("\"id\":1"), std::string::npos) << reply.body;

    struct Case {
        const char* name;
        std::string location;
        std::size_t requests; // reaching the fake, the first one included
    };
    // The step to http is refused before it is sent, so the service sees one request. The loop is
    // followed up to the limit, which makes the first request plus MAX_REDIRECTS.
    const Case refused[] = {
        {"to http", "http://" + HOST + "/api/v2/projects?apiKey=" + SENTINEL, 1},
        {"in a loop", "https://" + HOST + "/api/v2/projects?apiKey=" + SENTINEL,
         static_cast<std::size_t>(http::MAX_REDIRECTS) + 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        svc->clear_faults();
        svc->reset_counters();
        svc->set_fault("/api/v2/projects", {.redirect_to = c.location});
        const Error e = failure_of([] { http::get(request("/api/v2/projects", 2s, SENTINEL)); });
        const std::string text = e.what();
        EXPECT_EQ(e.category(), ErrorCategory::Network);
        EXPECT_NE(text.find("Redirect"), std::string::npos) << text;
        // The sentinel is both in the original query and in the location, so quoting either
        // address in full would be caught.
        EXPECT_EQ(text.find(SENTINEL), std::string::npos) << text;
        EXPECT_EQ(svc->requests().size(), c.requests);
    }
}

TEST_F(HttpClientTest, ABodyOver32MiBIsAnErrorEvenWhenCompressed) {
    // Spaces padding a JSON list, sent chunked and compressed: small on the wire, big once
    // decoded, with no length announced up front.
    svc->set_fault("/api/v2/issues", {.body_bytes = http::MAX_BODY_BYTES + (1u << 20)});
    // The body is 1 MiB over the limit after decoding. Counting only the bytes on the wire would
    // let it through, and with no length announced it has to be counted as it arrives.
    const Error e = failure_of([] { http::get(request("/api/v2/issues")); });
    EXPECT_EQ(e.category(), ErrorCategory::Network);
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();

    // Just under the limit still arrives whole.
    svc->clear_faults();
    svc->set_fault("/api/v2/issues", {.body_bytes = http::MAX_BODY_BYTES - 1024});
    // Comparing the exact size shows that a body below the limit is neither cut short nor refused
    // early.
    EXPECT_EQ(http::get(request("/api/v2/issues")).body.size(), http::MAX_BODY_BYTES - 1024);
}

TEST_F(HttpClientTest, ConnectionAndTlsFailuresNameTheHostAndNotTheQuery) {
    // A port nobody listens on: bound, never listened, then closed.
    int closed_port = 0;
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port. Once the socket is closed nobody listens
        // there, so a connection to it is refused at once and does not time out.
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        // The port is stored in network byte order and has to be converted before it is written as
        // text.
        closed_port = ntohs(a.sin_port);
        ::close(s);
    }
    struct Case {
        const char* name;
        http::TransportOverride transport;
        std::string host;
        const char* path;
        const char* says;
    };
    // Each case breaks one thing: the port, the name checked against the certificate, the CA, or
    // the reply itself. The second reaches the right server with the right CA, so only the name
    // can make it fail.
    const Case cases[] = {
        {"connection refused",
         {"127.0.0.1:" + std::to_string(closed_port), svc->ca_file()},
         HOST,
         "/api/v2/projects",
         "Could not connect"},
        {"host name not in the certificate",
         {svc->connect_to(), svc->ca_file()},
         "acme.example.org",
         "/api/v2/projects",
         "TLS"},
        {"CA not trusted", {svc->connect_to(), ""}, HOST, "/api/v2/projects", "TLS"},
        {"broken mid-reply", {svc->connect_to(), svc->ca_file()}, HOST, "/api/v2/broken", "broken"},
    };
    // Set once before the loop and on a path of its own, so it does not disturb the cases that
    // fail earlier.
    svc->set_fault("/api/v2/broken", {.drop = true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::set_transport_override(c.transport);
        http::Request r = request(c.path, 2s, SENTINEL);
        // Replaces the address built by request(), which always uses HOST, so that a case can ask
        // for another name.
        r.url = "https://" + c.host + c.path;
        const Error e = failure_of([&] { http::get(r); });
        const std::string text = e.what();
        EXPECT_EQ(e.category(), ErrorCategory::Network);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // The host asked for has to be named, even though the override connects to a loopback
        // address.
        EXPECT_NE(text.find(c.host), std::string::npos) << text;
        EXPECT_EQ(text.find(SENTINEL), std::string::npos) << text;
    }
    // Undoes the last case's override, so the fixture ends with the transport that leads to its
    // own service.
    http::set_transport_override({svc->connect_to(), svc->ca_file()});
}

TEST_F(HttpClientTest, TheSecretIsMaskedWhereverAnAddressCarriesIt) {
    // A redirect may put the key into the path, which error texts and replies do show; a
    // key with characters that need escaping travels percent-encoded.
    struct Case {
        const char* name;
        std::string secret;
        std::string in_path;
    };
    // In the second case + becomes %2B and / becomes %2F, so a search for the plain key would miss
    // it in the path; the encoded form has to be masked too.
    const Case cases[] = {
        {"as it is", SENTINEL, SENTINEL},
        {"percent-encoded", "S3cr+et/key", "S3cr%2Bet%2Fkey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request r = request("/api/v2/projects", 2s, c.secret);
        // Names the value to hide. The other tests leave this unset and rely on the query being
        // dropped, which does not help with a key in the path.
        r.secret = c.secret;

        svc->clear_faults();
        svc->set_fault("/api/v2/projects", {.redirect_to = "/api/v2/" + c.in_path + "/x"});
        const Error e = failure_of([&] { http::get(r); });
        EXPECT_EQ(e.category(), ErrorCategory::HttpStatus);
        // The whole path after the key is kept and only the key itself becomes ***, so the address
        // remains useful for finding the cause.
        EXPECT_EQ(std::string(e.what()),
                  "401 Client Error: Unauthorized for url: https://" + HOST + "/api/v2/***/x");

        // A reply that succeeds after such a redirect reports its address masked too.
        svc->set_fault("/api/v2/" + c.in_path, {.json_body = "[]"});
        // The same request takes the same redirect again, since that fault has no limit on its
        // uses and was not cleared; only the answer at its target is different now.
        const auto reply = http::get(r);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.address, "https://" + HOST + "/api/v2/***/x");
    }
}

} // namespace
} // namespace kanvio
