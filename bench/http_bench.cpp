// What connection reuse saves a poll pass: one request through the shared pool (the TLS
// connection kept from the request before) against one that opens a new TLS connection,
// both against the fake service on loopback. Loopback has no network delay, so on a real
// network the difference grows by the round trips of a handshake.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/http_client.hpp"
#include "fake_backlog/fake_backlog.hpp"

namespace {

using kanvio::fake::Json;

struct Service {
    Service()
        : fake(Json{{"spaces",
                     {{{"space", "bench"},
                       {"users", {{{"id", 1}, {"name", "Bench"}, {"apiKey", "bench-key"}}}},
                       {"projects", {{{"id", 1}, {"projectKey", "B"}, {"name", "Bench"}}}},
                       {"issues", Json::array()}}}}}) {
        fake.start();
        transport = {fake.connect_to(), fake.ca_file()};
        kanvio::http::set_transport_override(transport);
        request.url = "https://bench.backlog.jp/api/v2/projects";
        request.query = {{"apiKey", "bench-key"}};
    }
    // Closing the pooled connection first lets the fake stop at once.
    ~Service() { kanvio::http::set_transport_override({}); }
    kanvio::fake::FakeBacklog fake;
    kanvio::http::TransportOverride transport;
    kanvio::http::Request request;
};

Service& service() {
    static Service s;
    return s;
}

void report(benchmark::State& state, int handshakes_before) {
    const int handshakes = service().fake.handshakes() - handshakes_before;
    state.counters["handshakes_per_request"] =
        benchmark::Counter(static_cast<double>(handshakes) / static_cast<double>(state.iterations()));
}

void BM_RequestThroughThePool(benchmark::State& state) {
    Service& s = service();
    kanvio::http::get(s.request); // the connection the pass would already hold
    const int before = s.fake.handshakes();
    for (auto _ : state)
        benchmark::DoNotOptimize(kanvio::http::get(s.request).status);
    report(state, before);
}
BENCHMARK(BM_RequestThroughThePool)->Unit(benchmark::kMicrosecond);

void BM_RequestOnANewConnection(benchmark::State& state) {
    Service& s = service();
    const int before = s.fake.handshakes();
    for (auto _ : state) {
        kanvio::http::set_transport_override(s.transport); // empties the pool
        benchmark::DoNotOptimize(kanvio::http::get(s.request).status);
    }
    report(state, before);
}
BENCHMARK(BM_RequestOnANewConnection)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
