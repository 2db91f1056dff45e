#pragma once
// What the fake answers, as a pure function of the scenario and the request: no sockets,
// no faults, no locks (the caller holds the fake's lock).
#include <map>
#include <string>
#include <vector>

#include "fake_backlog/fake_backlog.hpp"

namespace kanvio::fake {

struct Incoming {
    std::string host;                               // lower case, without port
    std::vector<std::string> segments;              // the path, split at '/', each decoded
    std::multimap<std::string, std::string> params; // the query, decoded
};

struct Reply {
    int status = 200;
    Json body;
};

Reply route(const Json& scenario, const Options& options, const Incoming& in);

// A body in the service's error form: {"errors":[{"message":..,"code":..,"moreInfo":""}]}.
Json service_error(const std::string& message, int code);

// Replaces "now" and "now-90m" style texts (s, m, h, d) in the `created` and `updated`
// times of issues and comments with the service's UTC form, so scenarios stay fresh.
void expand_relative_times(Json& scenario);

} // namespace kanvio::fake
