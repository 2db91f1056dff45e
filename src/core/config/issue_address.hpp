#pragma once
// The web address of an issue on the service, opened by cards, notifications and the CSV.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.hpp"

namespace kanvio {

// "https://{space}.{domain}/view/{issue_key}", plus "#comment-{id}" when `comment_id` is set
// and not 0. `domain` is chosen by service_domain: one that is not a service domain (an
// empty one included) gives the primary service domain. The key is one path
// segment: a key as the service writes it (letters, digits, "_" and "-") stays as it is,
// anything else is percent-encoded so it cannot reach past the path.
std::string issue_address(const std::string& space, const std::string& domain, const std::string& issue_key,
                          std::optional<std::int64_t> comment_id = std::nullopt);

} // namespace kanvio
