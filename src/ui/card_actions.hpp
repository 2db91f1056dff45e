#pragma once
// The pin by key's lookup, apart from the window so it can run on a worker thread.
#include <stop_token>
#include <string>
#include <vector>

#include "core/config.hpp"

namespace kanvio::ui {

// Looks the issue `key` up in each complete workspace in order and pins it from the first
// that knows it. A workspace that fails (service error, time-out, odd answer, store error)
// is passed over silently. True when the issue was pinned.
bool pin_by_key(const std::string& key, const std::vector<Workspace>& workspaces, std::stop_token stop);

} // namespace kanvio::ui
