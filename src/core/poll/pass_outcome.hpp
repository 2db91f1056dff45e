#pragma once
// What one poll pass learned about each space and project it asked. The pass hands this
// to its owner (the controller), which turns it into the health the windows show; the
// log lines stay for the field, but nobody has to read them to learn of a failure.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.hpp"

namespace kanvio {

// Why a space or project could not be checked. Ordered from the most to the least
// severe where the windows have to pick one to name.
enum class FaultKind {
    None,          // answered
    KeyUnreadable, // the credential store holds an entry it could not give (locked keyring)
    KeyRefused,    // 401 / 403
    SpaceNotFound, // the space does not exist on the service
    ProjectGone,   // the project no longer exists or is no longer visible (project only)
    ServiceError,  // 5xx
    ProxyFailed,   // the proxy was not found, not reachable, or refused the tunnel
    Unreachable,   // name lookup, connection, TLS, time-out
    RateLimited,   // 429, or the pass waits for the limit's reset
    Other,         // anything else (an unreadable reply, the store)
};

struct ProjectOutcome {
    std::string project_key;
    FaultKind fault = FaultKind::None;
    std::string detail; // the reason as logged; never a key
    // Issues whose comments could not be read in this turn: put aside, to be retried on
    // their own (the project's mark moves on without them), by issue key.
    std::vector<std::string> put_aside{};
    // Put-aside issues given up in this turn after failing for hours: filed without their
    // comments (whatever the notify target), or left out when even that failed; each as
    // "issue KEY: the reason".
    std::vector<std::string> given_up{};
    // The pass's time limit ended the turn before it read everything: its mark is held, and
    // a pass soon after goes on where it stopped.
    bool cut_short = false;
};

struct SpaceOutcome {
    std::string space;
    // The space-wide fault; None when the space answered (a project of it may still fail).
    FaultKind fault = FaultKind::None;
    std::string detail; // the reason as logged; never a key
    // RateLimited: when the service's limit resets (the pass asks nothing before it).
    std::optional<std::chrono::system_clock::time_point> retry_at;
    std::vector<ProjectOutcome> projects; // every monitored project of the space the pass reached
    // The doorbell's word on its own request (the recent-updates feed), not a pass's: its
    // all-clear ends only a fault it reported itself, and its fault never covers a graver
    // one a pass reported (see health::Board).
    bool from_feed = false;
};

struct PassOutcome {
    std::chrono::system_clock::time_point finished{};
    // The configuration the pass read at its start: a key changed since makes its word on
    // that space stale (see health::stale).
    ConfigPtr config{};
    std::vector<SpaceOutcome> spaces; // every configured space with monitored projects
    // Only some projects were asked (the doorbell's turns, or what its feed told of a
    // space): what it does not list keeps its state, and the time of the last full check
    // does not move.
    bool partial = false;
    // True when every space and every project answered.
    bool all_answered() const {
        for (const SpaceOutcome& s : spaces) {
            if (s.fault != FaultKind::None) return false;
            for (const ProjectOutcome& p : s.projects)
                if (p.fault != FaultKind::None) return false;
        }
        return true;
    }
};

using PassOutcomeCallback = std::function<void(const PassOutcome&)>;

} // namespace kanvio
