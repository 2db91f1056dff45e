#pragma once
// What the HTTPS client reports about an exchange: the address as scheme, host and path, the
// request's secret masked wherever it shows, and the texts of failures and error statuses.
// The client's own (http_client.cpp); nothing outside it includes this.
#include <curl/curl.h>

#include <optional>
#include <string>

#include "core/service/http_client.hpp"
#include "core/service/http_transfer.hpp"

namespace kanvio::http::detail {

// An address as scheme, host and path only: no user, port, query or fragment.
struct Address {
    std::string host;
    std::string text;
};

// Everything the client reports about an exchange (its error texts and the final address
// of a reply) passes through here once: a redirect may have put the key anywhere in the
// final address, and libcurl's own detail may quote that address.
struct Reported {
    Address at;
    std::string detail;
};

Reported reported(const char* effective_url, const Request& r, const char* detail);

// The text of a failed exchange: what failed, the host, the address, libcurl's detail.
std::string failure_text(CURLcode rc, const Transfer& t, const Request& r, const Reported& rep);

// A failure at the proxy rather than at the service, named by the proxy first (the health
// the user sees names it); nothing when the proxy is not the one that failed. `answer` is
// the proxy's own status for the tunnel (0 when it gave none).
std::optional<std::string> proxy_failure_text(CURLcode rc, const Transfer& t, long answer,
                                              const std::string& proxy, const Reported& rep);

// "404 Client Error: Not Found for url: ADDRESS", the form the error texts take.
std::string status_text(long status, const Address& at);

} // namespace kanvio::http::detail
