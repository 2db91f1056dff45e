/*
 * Converts between microsecond instants and ISO 8601 text, in UTC or the computer's local time.
 * Formatting breaks an instant into the calendar fields of a Civil and prints those. Parsing moves
 * a Reader over the trimmed text, checks the fields and builds the instant from them. Text with an
 * offset is resolved by arithmetic alone, text without one through mktime and the local time zone.
 * Blank text gives no value, while malformed text throws a Decode error.
 */
#include "core/base/timeutil.hpp"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "core/base/error.hpp"
#include "core/base/os.hpp"

namespace kanvio::timeutil {

namespace {

using namespace std::chrono;

std::tm to_local_tm(std::time_t t) { return os::local_tm(t); }

struct Civil {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    long micros = 0;
};

// Splits an instant into whole seconds and microseconds, the fraction never negative.
std::pair<std::time_t, long> split(TimePoint t) {
    // Rounding down matters before 1970: -0.25 s becomes second -1 plus 750000 microseconds, where
    // truncation would give second 0 and -250000.
    const auto secs = floor<seconds>(t);
    return {static_cast<std::time_t>(secs.time_since_epoch().count()), static_cast<long>((t - secs).count())};
}

// Works without any time zone data: the day is floored first and the rest is the time of day, so
// one second before the epoch is 1969-12-31 at 23:59:59.
Civil utc_civil(TimePoint t) {
    const auto days = floor<std::chrono::days>(t);
    const year_month_day ymd{days};
    const hh_mm_ss<microseconds> tod{t - days};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(tod.hours().count()),
            static_cast<int>(tod.minutes().count()),
            static_cast<int>(tod.seconds().count()),
            static_cast<long>(tod.subseconds().count())};
}

Civil local_civil(TimePoint t) {
    const auto [secs, micros] = split(t);
    const std::tm tm = to_local_tm(secs);
    // tm counts years from 1900 and months from 0, and holds no fraction, so the microseconds come
    // from split.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros};
}

// "YYYY-MM-DDTHH:MM:SS" plus ".ffffff" unless the fraction is zero.
std::string format(const Civil& c, const char* suffix) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                          c.minute, c.second);
    std::string out(buf, static_cast<std::size_t>(n));
    if (c.micros != 0) {
        // The zero padding keeps the value right: 5000 microseconds must print as .005000, not
        // .5000.
        n = std::snprintf(buf, sizeof buf, ".%06ld", c.micros);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out + suffix;
}

// Callers pass the text as it was received, before trimming and the rewriting of Z, so the message
// shows the real input.
[[noreturn]] void invalid(std::string_view original) {
    throw Error(ErrorCategory::Decode, "Invalid isoformat string: '" + std::string(original) + "'");
}

bool is_space(char c) {
    // The cast is needed because std::isspace is undefined for negative values, which a plain char
    // above 127 can have.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A small cursor over the text; every reader returns false when the text does not match.
class Reader {
public:
    explicit Reader(std::string_view s) : _s(s) {}
    bool done() const { return _pos == _s.size(); }
    bool peek(char c) const { return _pos < _s.size() && _s[_pos] == c; }
    bool peek_digit() const {
        return _pos < _s.size() && std::isdigit(static_cast<unsigned char>(_s[_pos])) != 0;
    }
    bool take(char c) {
        if (!peek(c)) return false;
        ++_pos;
        return true;
    }
    bool take_any(std::string_view chars) {
        if (_pos < _s.size() && chars.find(_s[_pos]) != std::string_view::npos) {
            ++_pos;
            return true;
        }
        return false;
    }
    // All or nothing: on a mismatch neither the position nor `out` changes. _pos never passes the
    // end of the text, so the subtraction cannot wrap.
    bool digits(std::size_t count, int& out) {
        if (_s.size() - _pos < count) return false;
        int v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = _s[_pos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        _pos += count;
        out = v;
        return true;
    }
    // One or more digits of a fraction of a second, as microseconds (beyond six: cut off).
    bool fraction(long& micros) {
        if (!peek_digit()) return false;
        long v = 0;
        int used = 0;
        while (peek_digit()) {
            if (used < 6) {
                v = v * 10 + (_s[_pos] - '0');
                ++used;
            }
            ++_pos;
        }
        // Scales a short fraction up to microseconds: ".25" leaves 25 after two digits, and four
        // more rounds make it 250000.
        for (; used < 6; ++used)
            v *= 10;
        micros = v;
        return true;
    }

private:
    std::string_view _s;
    std::size_t _pos = 0;
};

// HH[:MM[:SS[.f]]] of a time of day; an offset allows the same plus the compact HHMM.
bool read_clock(Reader& r, int& h, int& m, int& sec, long& micros, bool compact_ok) {
    // Parts left out count as zero, so "09" reads as 09:00:00.
    m = sec = 0;
    micros = 0;
    if (!r.digits(2, h)) return false;
    if (r.take(':')) {
        if (!r.digits(2, m)) return false;
        if (r.take(':')) {
            if (!r.digits(2, sec)) return false;
            if (r.take('.') && !r.fraction(micros)) return false;
        }
    } else if (compact_ok && r.peek_digit()) {
        // The compact form takes minutes only: "+0530" is read whole, but "+053015" leaves "15"
        // behind, which parse_dt then rejects.
        if (!r.digits(2, m)) return false;
    }
    // Ranges are checked once for all forms. Second 60 is refused, so a leap second does not
    // parse.
    return h <= 23 && m <= 59 && sec <= 59;
}

} // namespace

TimePoint now() {
    return time_point_cast<microseconds>(system_clock::now());
}

std::string utc_iso(TimePoint t) {
    return format(utc_civil(t), "+00:00");
}

std::string local_iso(TimePoint t) {
    return format(local_civil(t), "");
}

std::string local_hms(TimePoint t) {
    const Civil c = local_civil(t);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return {buf, static_cast<std::size_t>(n)};
}

std::string local_iso_days_before(TimePoint t, int days) {
    // Calendar arithmetic on the local wall clock: the same time of day, `days` dates earlier,
    // whatever daylight-saving changes lie in between.
    Civil c = local_civil(t);
    // Going through a day count carries over months and years: 2024-03-01 less 1 day is
    // 2024-02-29. The time fields of `c` are left alone.
    const sys_days date = sys_days{year_month_day{year{c.year}, month{static_cast<unsigned>(c.month)},
                                                  day{static_cast<unsigned>(c.day)}}} -
                          std::chrono::days{days};
    const year_month_day ymd{date};
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return format(c, "");
}

std::optional<TimePoint> parse_dt(std::string_view s) {
    const std::string_view original = s;
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    if (s.empty()) return std::nullopt;

    std::string text(s);
    // Rewritten as a zero offset, so the code below needs no case of its own for Z; a lowercase z
    // is not accepted.
    if (text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");

    Reader r(text);
    int y = 0, mo = 0, d = 0;
    if (!r.digits(4, y) || !r.take('-') || !r.digits(2, mo) || !r.take('-') || !r.digits(2, d))
        invalid(original);
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses dates such as 2023-02-29 but allows year 0, hence the separate test.
    if (y < 1 || !ymd.ok()) invalid(original);

    int h = 0, mi = 0, sec = 0;
    long micros = 0;
    // Empty is not the same as zero: "+00:00" means UTC, while no offset means local time. A bare
    // date also leaves it empty and so becomes local midnight.
    std::optional<seconds> offset;
    if (!r.done()) {
        if (!r.take_any("T ") || !read_clock(r, h, mi, sec, micros, false)) invalid(original);
        if (!r.done()) {
            // Looked at before the sign is consumed, because take_any does not tell which
            // character matched.
            const bool negative = r.peek('-');
            if (!r.take_any("+-")) invalid(original);
            int oh = 0, om = 0, os = 0;
            long ous = 0;
            if (!read_clock(r, oh, om, os, ous, true) || ous != 0) invalid(original);
            const seconds off = hours{oh} + minutes{om} + seconds{os};
            offset = negative ? -off : off;
        }
        if (!r.done()) invalid(original);
    }

    const auto clock = hours{h} + minutes{mi} + seconds{sec} + microseconds{micros};
    // The offset is how far the local clock is ahead of UTC, so it is subtracted: 12:00+02:00 is
    // 10:00 UTC, and 12:00-05:00 is 17:00 UTC.
    if (offset) return TimePoint{sys_days{ymd}} + clock - *offset;

    // No offset: the computer's local time at that wall-clock reading.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // Lets mktime decide whether daylight saving applies on that date; 0 would declare every
    // reading standard time and shift summer ones.
    tm.tm_isdst = -1;
    const std::time_t local = std::mktime(&tm);
    // tm holds whole seconds only, so the fraction is added back here.
    return TimePoint{seconds{static_cast<long long>(local)}} + microseconds{micros};
}

} // namespace kanvio::timeutil
