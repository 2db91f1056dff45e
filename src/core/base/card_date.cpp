/*
 * Reads a card's date from left to right with one shared position, which each helper moves only
 * past what it accepted. card_instant checks each field's range, demands that the whole text is
 * used up, and then subtracts the offset to reach UTC.
 */
#include "core/base/card_date.hpp"

#include <optional>
#include <string_view>

namespace kanvio {

namespace {

// Reads exactly `n` ASCII digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t n) {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
}

bool take(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// `m` must be 1 to 12, as it indexes the table; card_instant checks it first. 2024 and 2000 are
// leap years, 1900 is not.
int days_in_month(int y, int m) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : DAYS[m - 1];
}

// HH[:MM[:SS[.f{1,6}]]] at `pos`; the hour is required.
bool time_of_day(std::string_view s, std::size_t& pos, int& h, int& m) {
    const auto hh = digits(s, pos, 2);
    if (!hh || *hh > 23) return false;
    h = *hh;
    m = 0;
    if (!take(s, pos, ':')) return true;
    const auto mm = digits(s, pos, 2);
    if (!mm || *mm > 59) return false;
    m = *mm;
    if (!take(s, pos, ':')) return true;
    const auto ss = digits(s, pos, 2);
    if (!ss || *ss > 59) return false;
    if (!take(s, pos, '.')) return true;
    std::size_t n = 0;
    // Stops after six digits; a seventh stays unread and makes the caller refuse the text. A point
    // without digits fails below.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 6)
        ++pos, ++n;
    return n > 0;
}

} // namespace

std::optional<std::chrono::sys_seconds> card_instant(const std::string& text) {
    const std::string_view s(text);
    std::size_t pos = 0;
    const auto y = digits(s, pos, 4);
    if (!y || *y < 1 || !take(s, pos, '-')) return std::nullopt;
    const auto mo = digits(s, pos, 2);
    if (!mo || *mo < 1 || *mo > 12 || !take(s, pos, '-')) return std::nullopt;
    const auto d = digits(s, pos, 2);
    if (!d || *d < 1 || *d > days_in_month(*y, *mo)) return std::nullopt;
    int h = 0, mi = 0;
    int offset_minutes = 0;
    // A date alone is valid and means midnight UTC.
    if (pos < s.size()) {
        ++pos; // any one character separates date and time
        if (!time_of_day(s, pos, h, mi)) return std::nullopt;
        // "Z" is UTC, as is a text without an offset.
        if (!take(s, pos, 'Z') && pos < s.size()) {
            const char sign = s[pos];
            if (sign != '+' && sign != '-') return std::nullopt;
            ++pos;
            int oh = 0, om = 0;
            if (!time_of_day(s, pos, oh, om)) return std::nullopt;
            offset_minutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
        }
        // Catches leftovers, such as anything after "Z" or after the offset.
        if (pos != s.size()) return std::nullopt;
    }
    using namespace std::chrono;
    const sys_days date{year{*y} / month{static_cast<unsigned>(*mo)} / day{static_cast<unsigned>(*d)}};
    // The offset is subtracted because it says how far local time is ahead:
    // "2024-03-01T00:30+09:00" has 540 minutes and becomes 15:30 UTC on 29 February.
    return date + hours{h} + minutes{mi} - minutes{offset_minutes};
}

} // namespace kanvio
