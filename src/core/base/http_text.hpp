#pragma once
// HTTP's text forms, apart from the transport that sends them: dates, percent-encoding and
// the standard reason phrases.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kanvio::http {

// Without the spaces and tabs around a header's value (and the line's CR LF).
std::string_view trim_ows(std::string_view s);

// An HTTP-date in any of its three forms (IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT",
// RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT", asctime "Sun Nov  6 08:49:37 1994") as UTC
// epoch seconds; nothing when the text is none of them.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// "projectId[]" -> "projectId%5B%5D", " " -> "+": one component of a form-encoded query.
std::string form_encode(std::string_view s);
// One path segment, every byte but letters, digits, '-', '_' and '~' percent-encoded
// (so "/", "?", "#", "." and ".." stay inside the segment).
std::string encode_path_segment(std::string_view s);
// The standard reason phrase of a status ("Not Found"); HTTP/2 sends none on the wire.
std::string_view reason_phrase(long status);

} // namespace kanvio::http
