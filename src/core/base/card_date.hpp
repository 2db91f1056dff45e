#pragma once
// The date on an issue card's header line.
#include <chrono>
#include <optional>
#include <string>

namespace kanvio {

// The moment an ISO 8601 date and time names, to the minute, with its offset applied (a
// text without one is the service's, which speaks UTC). Nothing for a text that does not
// parse: the card then shows it as stored.
std::optional<std::chrono::sys_seconds> card_instant(const std::string& text);

} // namespace kanvio
