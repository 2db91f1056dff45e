#pragma once
// The update check: asking the maker's web host for the published version and comparing it
// with the running one, for the update banner.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace kanvio {

// True when `remote` is a newer version than `local`. Both are dot-separated decimal
// numbers compared number by number from the left; when one is the other with more parts
// after it, the longer one is newer. Anything that does not read that way (an empty part,
// letters, a pre-release suffix, a `remote` that is not text) is never newer.
bool _is_newer(std::string_view remote, std::string_view local);
bool _is_newer(const Json& remote, std::string_view local);

// The update check's whole work, for a worker thread: the published version when it is newer
// than the running one; nothing when it is not, or when anything fails (the route
// unreachable, a status error, a body that is not JSON, no or an empty `version`).
std::optional<std::string> newer_published_version();

} // namespace kanvio
