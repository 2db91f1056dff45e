// What a request costs the client against the fake service on loopback, side by side:
//   handles: "new" makes a multi and an easy handle for every request and frees them after
//            (as the client once did), "kept" reuses the ones kept between requests;
//   connection: "pooled" goes over the TLS connection left by the request before, "new"
//            opens one for every request (the reply says "Connection: close"), as after an
//            idle interval longer than the server keeps a connection.
// The trust file holds the system's CA bundle and the fake's CA, so that reading it costs
// what reading the system store costs. Loopback has no network delay: on a real network a
// new connection costs its handshake's round trips on top. Medians of 15 repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/service/http_client.hpp"
#include "fake_backlog/fake_backlog.hpp"

namespace {

namespace fs = std::filesystem;
using kanvio::fake::Json;

constexpr const char* SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Service {
    Service()
        : fake(Json{{"spaces",
                     {{{"space", "bench"},
                       {"users", {{{"id", 1}, {"name", "Bench"}, {"apiKey", "bench-key"}}}},
                       {"projects", {{{"id", 1}, {"projectKey", "B"}, {"name", "Bench"}}}},
                       {"issues", Json::array()}}}}}) {
        fake.start();
        char tmpl[] = "/tmp/kanvio-http-bench-XXXXXX";
        folder = ::mkdtemp(tmpl);
        const fs::path trust = folder / "trust.pem";
        std::ofstream(trust, std::ios::binary) << bytes_of(SYSTEM_BUNDLE) << '\n' << bytes_of(fake.ca_file());
        kanvio::http::set_transport_override({fake.connect_to(), trust.string()});
        // The projects route keeps its connection; the user route closes it after each reply.
        fake.set_fault("/api/v2/users/myself", {.headers = {{"Connection", "close"}}});
    }
    // Closing the pooled connection first lets the fake stop at once.
    ~Service() {
        kanvio::http::set_transport_override({});
        fs::remove_all(folder);
    }
    kanvio::fake::FakeBacklog fake;
    fs::path folder;
};

Service& service() {
    static Service s;
    return s;
}

kanvio::http::Request request(bool new_connection) {
    kanvio::http::Request r;
    r.url = std::string("https://bench.backlog.jp/api/v2/") + (new_connection ? "users/myself" : "projects");
    r.query = {{"apiKey", "bench-key"}};
    return r;
}

// args: 0 pooled / 1 new connection; 0 new / 1 kept handles.
void BM_Request(benchmark::State& state) {
    Service& s = service();
    const bool new_connection = state.range(0) != 0;
    const bool kept_handles = state.range(1) != 0;
    const kanvio::http::Request r = request(new_connection);
    kanvio::http::get(request(false)); // a pooled connection and, when kept, handles
    const int before = s.fake.handshakes();
    for (auto _ : state) {
        if (!kept_handles) kanvio::http::release_idle_handles();
        benchmark::DoNotOptimize(kanvio::http::get(r).status);
    }
    state.counters["handshakes_per_request"] = benchmark::Counter(
        static_cast<double>(s.fake.handshakes() - before) / static_cast<double>(state.iterations()));
    state.SetLabel(std::string(new_connection ? "new connection" : "pooled connection") + ", " +
                   (kept_handles ? "kept handles" : "new handles"));
}
BENCHMARK(BM_Request)
    ->ArgNames({"new_connection", "kept_handles"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
