/*
 * Holds the text rules of HTTP that need no connection: trimming header values, reading dates,
 * percent-encoding and naming statuses. The date parser trims its input, picks one of three
 * layouts by the place of the comma, and walks it with small readers that share a position. All
 * three layouts end in epoch, which refuses impossible days. Nothing here keeps state between
 * calls.
 */
#include "core/base/http_text.hpp"

#include <chrono>
#include <utility>

namespace kanvio::http {

// The result is a view into the caller's text and lives no longer than that. Line ends are cut
// only at the back, where a raw header line carries them.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

namespace {

// Keeps letters, digits, '-', '_', '~' (and in a query also '.', and ' ' as '+').
std::string percent_encode(std::string_view s, bool query) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        // Unsigned, so that bytes from 0x80 up give a valid index into HEX below. Encoding goes
        // byte by byte: a UTF-8 "é" (C3 A9) becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '~' || (query && c == '.')) {
            out += ch;
        } else if (query && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

// Case matters, "nov" is not found. 0 means no month, so callers must test for it before using the
// number.
int month_number(std::string_view m) {
    static constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (MONTHS[i] == m) return i + 1;
    return 0;
}

// Reads exactly `n` digits at `at`, moving past them.
bool digits(std::string_view s, std::size_t& at, std::size_t n, int& out) {
    // `at` moves only on success, but `out` may hold a partial number after a failure, so it
    // counts only when the result is true.
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[at + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    at += n;
    return true;
}

// `at` must not lie past the end of `s`, or substr throws.
bool literal(std::string_view s, std::size_t& at, std::string_view what) {
    if (s.substr(at, what.size()) != what) return false;
    at += what.size();
    return true;
}

bool clock_time(std::string_view s, std::size_t& at, int& h, int& m, int& sec) {
    // Second 60 is let through for leap seconds; epoch then counts it as the first second of the
    // next minute.
    return digits(s, at, 2, h) && literal(s, at, ":") && digits(s, at, 2, m) && literal(s, at, ":") &&
           digits(s, at, 2, sec) && h < 24 && m < 60 && sec <= 60;
}

std::optional<std::int64_t> epoch(int y, int mon, int d, int h, int m, int sec) {
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mon)}, day{static_cast<unsigned>(d)}};
    // Refuses days the calendar lacks, such as 31 February, which the digit readers let through.
    if (!ymd.ok()) return std::nullopt;
    // "Sun, 06 Nov 1994 08:49:37 GMT" is day 9075 after 1970 plus 31777 seconds, so 784111777.
    return sys_seconds{sys_days{ymd}}.time_since_epoch().count() + h * 3600 + m * 60 + sec;
}

} // namespace

std::optional<std::int64_t> parse_http_date(std::string_view s) {
    s = trim_ows(s);
    const auto comma = s.find(',');
    int y = 0, d = 0, h = 0, m = 0, sec = 0;
    std::size_t at = 0;
    // The weekday is skipped without comparing it with the date; only the comma's place matters. A
    // comma before position 3 fits no layout and ends in nothing.
    if (comma == 3) { // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
        at = 4;
        if (!literal(s, at, " ") || !digits(s, at, 2, d) || !literal(s, at, " ")) return std::nullopt;
        const int mon = month_number(s.substr(at, 3));
        at += 3;
        // The month is tested first for a reason: on a text cut short, `at` may now lie past the
        // end, and the short-circuit keeps literal from being called with it. A month that was
        // found proves its three characters were there.
        if (mon == 0 || !literal(s, at, " ") || !digits(s, at, 4, y) || !literal(s, at, " ") ||
            !clock_time(s, at, h, m, sec) || !literal(s, at, " GMT") || at != s.size())
            return std::nullopt;
        return epoch(y, mon, d, h, m, sec);
    }
    if (comma != std::string_view::npos && comma > 3) { // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
        at = comma + 1;
        if (!literal(s, at, " ") || !digits(s, at, 2, d) || !literal(s, at, "-")) return std::nullopt;
        const int mon = month_number(s.substr(at, 3));
        at += 3;
        if (mon == 0 || !literal(s, at, "-") || !digits(s, at, 2, y) || !literal(s, at, " ") ||
            !clock_time(s, at, h, m, sec) || !literal(s, at, " GMT") || at != s.size())
            return std::nullopt;
        // Two-digit years: 70..99 are the 1900s, the others this century.
        y += y < 70 ? 2000 : 1900;
        return epoch(y, mon, d, h, m, sec);
    }
    // The fixed length of 24 also makes the direct look at s[at] below valid.
    if (comma == std::string_view::npos && s.size() == 24) { // asctime: "Sun Nov  6 08:49:37 1994"
        at = 4;
        const int mon = month_number(s.substr(at, 3));
        at += 3;
        if (mon == 0 || !literal(s, at, " ")) return std::nullopt;
        // A day below 10 is padded with a second space, so one digit follows; otherwise two are
        // needed.
        if (s[at] == ' ') {
            ++at;
            if (!digits(s, at, 1, d)) return std::nullopt;
        } else if (!digits(s, at, 2, d)) {
            return std::nullopt;
        }
        if (!literal(s, at, " ") || !clock_time(s, at, h, m, sec) || !literal(s, at, " ") ||
            !digits(s, at, 4, y) || at != s.size())
            return std::nullopt;
        return epoch(y, mon, d, h, m, sec);
    }
    return std::nullopt;
}

// For query and form values: "a/b c.d" becomes "a%2Fb+c.d".
std::string form_encode(std::string_view s) {
    return percent_encode(s, true);
}

// For one segment, not a whole path, since '/' is encoded as well: "a/b c.d" becomes
// "a%2Fb%20c%2Ed".
std::string encode_path_segment(std::string_view s) {
    return percent_encode(s, false);
}

// The standard phrases (HTTP/2 sends none on the wire, so they come from here).
constexpr std::pair<long, std::string_view> REASONS[] = {
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a Teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Codes missing from the table get a phrase by class: 499 gives "Client Error", 599 "Server
// Error", and 302 "Unknown Status". The views point at string literals, so they stay valid for the
// whole run.
std::string_view reason_phrase(long status) {
    for (const auto& [code, phrase] : REASONS)
        if (code == status) return phrase;
    if (status >= 400 && status < 500) return "Client Error";
    if (status >= 500 && status < 600) return "Server Error";
    return "Unknown Status";
}

} // namespace kanvio::http
