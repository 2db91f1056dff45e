#pragma once
// The three timestamp forms the program writes, and the parser for the ones it reads.
//   service text:  "2026-12-16T08:56:57Z"               (kept as sent, compared as text)
//   sync mark:     "2026-12-16T08:56:57.123456+00:00"   (UTC, fraction left out when zero)
//   local text:    "2026-12-16T17:56:57.123456"         (local time, no offset, same fraction rule)
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kanvio::timeutil {

using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

TimePoint now();

// UTC with "+00:00"; six fractional digits unless the fraction is zero.
std::string utc_iso(TimePoint t);
// Local time without offset; six fractional digits unless the fraction is zero.
std::string local_iso(TimePoint t);
// Local time of day as "HH:MM:SS".
std::string local_hms(TimePoint t);
// The local wall-clock time of `t` moved back by `days` calendar days (same time of day),
// in the local form above.
std::string local_iso_days_before(TimePoint t, int days);

// Reads an ISO 8601 date and time. Empty (or all white space) gives nothing; a trailing
// "Z" means UTC; a text without offset is local time. Anything unparsable throws
// kanvio::Error (category Decode) naming the text.
std::optional<TimePoint> parse_dt(std::string_view s);

} // namespace kanvio::timeutil
