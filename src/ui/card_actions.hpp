#pragma once
// The pin by key's lookup, apart from the window so it can run on a worker thread.
#include <exception>
#include <stop_token>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/poll/pass_fault.hpp"

namespace kanvio::ui {

// Why a workspace could not be asked, in the user's words (one line each).
struct UnaskedSpace {
    std::string space;
    std::string reason;
};

struct PinByKeyResult {
    bool pinned = false;
    // The complete workspaces that could not say whether they know the key (no connection,
    // key refused, rate limit, service error, odd answer, store error); a workspace that
    // answered "no such issue" is not among them.
    std::vector<UnaskedSpace> unasked;
};

// Why a failure kept a workspace from answering, as the message box says it.
std::string unasked_reason(const Failure& failure);

// Looks the issue `key` up in each complete workspace in order and pins it from the first
// that knows it; the others are not asked.
PinByKeyResult pin_by_key(const std::string& key, const std::vector<Workspace>& workspaces,
                          std::stop_token stop);

} // namespace kanvio::ui
