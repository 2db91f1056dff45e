#pragma once
// Authenticating the configured spaces: which domain each answers on, whose key it is, and
// every space's projects. The settings window runs it on a worker and shows what it tells.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/poll/pass_outcome.hpp"

namespace kanvio {

struct SpaceCredentials {
    std::string space;
    std::string api_key;
};

// What one space turned out to be.
struct SpaceFound {
    std::string domain;
    std::optional<std::int64_t> user_id;
};

struct SpaceAuthResult {
    std::vector<SpaceFound> found; // one per space handled before any failure, in order
    // Every space's projects as listed, each with its "space" and "domain" added.
    Json projects = Json::array();
    // What went wrong, from the typed error alone (its status and category, never its
    // text); None when every space answered.
    FaultKind fault = FaultKind::None;
    std::string detail;        // the failure's text; never an API key
    std::size_t failed_at = 0; // the space whose step failed
    bool failed() const { return fault != FaultKind::None; }
};

// Checks each space in order, half a second between requests: the user and domain of the
// first, its projects, the user and domain of the next, and so on. Stops at the first
// failure, and at once when the calling thread is asked to stop.
SpaceAuthResult authenticate_spaces(const std::vector<SpaceCredentials>& spaces);

} // namespace kanvio
