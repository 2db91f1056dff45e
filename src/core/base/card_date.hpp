#pragma once
// The date on an issue card's header line.
#include <string>

namespace kanvio {

// "YYYY/MM/DD HH:MM" of an ISO 8601 date and time, in the text's own offset (no
// conversion to local time: a time ending in "Z" shows in UTC). A text that does not
// parse is returned unchanged.
std::string format_card_date(const std::string& text);

} // namespace kanvio
