#pragma once
// The one HTTPS client of the process (libcurl), shared by every thread for the life of
// the process: one connection cache, TLS session cache and name cache, transfer handles
// kept between requests (each used by one thread at a time), TLS always verified,
// per-wait time-outs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp" // RateLimitInfo
#include "core/base/http_text.hpp"

namespace kanvio::http {

// The transport seam: tests and kanvio-dev point every host at a loopback address
// ("HOST:PORT") and trust an extra CA file. Host names stay the real ones, so TLS name
// checks are real. The shipped program never sets it. While a CA file is set, it is the
// only CA trusted. Setting it (also back to none) closes every pooled connection.
// While an override is set, requests go direct unless `proxies` is true: then the proxy
// of proxy_for() is used as without one, and connect_to names the proxy's tunnel target.
struct TransportOverride {
    std::string connect_to; // "127.0.0.1:8443"; empty for none
    std::string ca_file;    // PEM file of an extra CA; empty for none
    bool proxies = false;
};
void set_transport_override(const TransportOverride& o);

// A reply body beyond this is refused (an error, never an out-of-memory).
inline constexpr std::size_t MAX_BODY_BYTES = std::size_t{32} << 20;
// Redirects are followed, to https only, at most this many times.
inline constexpr long MAX_REDIRECTS = 10;

// One GET request.
struct Request {
    // Scheme, host and path, already escaped; never a query.
    std::string url;
    // Sent form-encoded, in this order.
    std::vector<std::pair<std::string, std::string>> query;
    // Bounds making the connection and each wait for data, not the whole exchange.
    std::chrono::milliseconds timeout{10'000};
    // A value no error text may contain (the API key); empty for none.
    std::string secret;
    // False for a request made once in a long while (the version check): its connection is
    // closed with the answer instead of waiting in the pool until it ages out.
    bool keep_connection = true;
};

struct Response {
    long status = 0;
    std::string body;
    // The final address (after redirects) as scheme, host and path, the request's secret
    // masked as in error texts.
    std::string address;
    // The rate-limit headers and the Date of the final reply (status errors carry the same).
    RateLimitInfo rate;
};

// Sends `request` through the shared client. Throws HttpStatusError when the final status
// (after redirects) is 400..599 (RateLimitError for 429), and Error(Network) when the exchange fails: name
// not found, connection refused or broken, TLS verification, time-out, a refused redirect, a body over
// MAX_BODY_BYTES. A failure at the proxy (not found, not reachable, no answer in time, its tunnel
// refused) is Error(Proxy), its text beginning "Proxy NAME " (see proxy_named_in). Texts name the address as
// scheme, host and path only, and the host; never the query, and never the request's secret (masked as "***"
// wherever a redirect put it).
Response get(const Request& request);

// Test seam: called with every request just before it is sent, from the sending thread.
// Empty to remove.
using RequestObserver = std::function<void(const Request&)>;
void set_request_observer(RequestObserver observer);

// Frees the transfer handles kept between requests; the pooled connections stay. The next
// request makes new ones, as if none had been kept (benchmarks compare the two).
void release_idle_handles();

} // namespace kanvio::http
