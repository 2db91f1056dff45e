#pragma once
// Pinning an issue by its key: the lookup in the user's workspaces and the store write, apart
// from the window so it runs on a worker thread.
#include <stop_token>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/poll/pass_fault.hpp"

namespace kanvio {

// A complete workspace that could not say whether it knows the key, and why.
struct UnaskedSpace {
    std::string space;
    Failure failure;
};

struct PinByKeyResult {
    bool pinned = false;
    // No connection, key refused or unreadable, rate limit, service error, odd answer, store
    // error; a workspace that answered "no such issue" is not among them.
    std::vector<UnaskedSpace> unasked;
};

// Looks the issue `key` up in each complete workspace in order and pins it from the first
// that knows it; the others are not asked. A stop ends the lookup before the next workspace.
PinByKeyResult pin_by_key(const std::string& key, const std::vector<Workspace>& workspaces,
                          std::stop_token stop);

} // namespace kanvio
