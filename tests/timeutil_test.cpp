#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/timeutil.hpp"
#include "support/zone_guard.hpp"

namespace {

using namespace std::chrono;
using kanvio::timeutil::TimePoint;
namespace tu = kanvio::timeutil;
using kanvio::test::ZoneGuard;

// POSIX zone rules, so the tests need no zone database.
constexpr const char* TOKYO = "JST-9";
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";


TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long us = 0) {
    return TimePoint{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} +
           microseconds{us};
}

TEST(TimeFormats, ThreeFormsWithFractionRule) {
    ZoneGuard tz(TOKYO);
    struct Case {
        TimePoint t;
        const char* utc_text;
        const char* local_text;
        const char* hms;
    };
    const Case cases[] = {
        {utc(2026, 12, 16, 8, 56, 57), "2026-12-16T08:56:57+00:00", "2026-12-16T17:56:57", "17:56:57"},
        {utc(2026, 12, 16, 8, 56, 57, 123456), "2026-12-16T08:56:57.123456+00:00",
         "2026-12-16T17:56:57.123456", "17:56:57"},
        {utc(2026, 12, 16, 8, 56, 57, 1), "2026-12-16T08:56:57.000001+00:00", "2026-12-16T17:56:57.000001",
         "17:56:57"},
        {utc(2026, 12, 16, 8, 56, 57, 500000), "2026-12-16T08:56:57.500000+00:00",
         "2026-12-16T17:56:57.500000", "17:56:57"},
        // The local date rolls over into the next year.
        {utc(2026, 12, 31, 20, 0, 5), "2026-12-31T20:00:05+00:00", "2027-01-01T05:00:05", "05:00:05"},
        // Before the epoch the fraction must still count forwards from the whole second.
        {utc(1969, 12, 31, 23, 59, 59, 500000), "1969-12-31T23:59:59.500000+00:00",
         "1970-01-01T08:59:59.500000", "08:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc_text);
        EXPECT_EQ(tu::utc_iso(c.t), c.utc_text);
        EXPECT_EQ(tu::local_iso(c.t), c.local_text);
        EXPECT_EQ(tu::local_hms(c.t), c.hms);
    }
}

TEST(TimeFormats, LocalFormFollowsDaylightSaving) {
    ZoneGuard tz(BERLIN);
    EXPECT_EQ(tu::local_iso(utc(2026, 1, 15, 11, 0, 0)), "2026-01-15T12:00:00");
    EXPECT_EQ(tu::local_iso(utc(2026, 7, 1, 10, 0, 0)), "2026-07-01T12:00:00");
}

TEST(TimeFormats, DaysBeforeKeepsTheWallClockAcrossDaylightSaving) {
    ZoneGuard tz(BERLIN);
    // 2026-04-15 12:00 summer time; thirty dates earlier is in winter time, still 12:00 on the clock.
    const TimePoint t = utc(2026, 4, 15, 10, 0, 0, 250);
    EXPECT_EQ(tu::local_iso_days_before(t, 30), "2026-03-16T12:00:00.000250");
    EXPECT_EQ(tu::local_iso_days_before(t, 0), tu::local_iso(t));
    EXPECT_EQ(tu::local_iso_days_before(utc(2026, 3, 1, 11, 0, 0), 1), "2026-02-28T12:00:00");
    EXPECT_EQ(tu::local_iso_days_before(utc(2028, 3, 1, 11, 0, 0), 1), "2028-02-29T12:00:00");
}

TEST(ParseDt, AcceptedTexts) {
    ZoneGuard tz(TOKYO);
    struct Case {
        const char* text;
        TimePoint expected;
    };
    const Case cases[] = {
        {"2026-12-16T08:56:57Z", utc(2026, 12, 16, 8, 56, 57)},
        {"  2026-12-16T08:56:57Z\n", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16T08:56:57+00:00", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16T08:56:57.123456+00:00", utc(2026, 12, 16, 8, 56, 57, 123456)},
        {"2026-12-16T08:56:57.5Z", utc(2026, 12, 16, 8, 56, 57, 500000)},
        {"2026-12-16T08:56:57.123Z", utc(2026, 12, 16, 8, 56, 57, 123000)},
        {"2026-12-16T08:56:57.1234567Z", utc(2026, 12, 16, 8, 56, 57, 123456)},
        {"2026-12-16T17:56:57+09:00", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16T03:26:57-05:30", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16T17:56:57+0900", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16 08:56:57Z", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16T08:56Z", utc(2026, 12, 16, 8, 56, 0)},
        // No offset: local time of this computer (Tokyo, UTC+9).
        {"2026-12-16T17:56:57", utc(2026, 12, 16, 8, 56, 57)},
        {"2026-12-16T17:56:57.000042", utc(2026, 12, 16, 8, 56, 57, 42)},
        {"2026-12-16", utc(2026, 12, 15, 15, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = tu::parse_dt(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected);
    }
}

TEST(ParseDt, LocalTextUsesTheOffsetInForceAtThatDate) {
    ZoneGuard tz(BERLIN);
    EXPECT_EQ(tu::parse_dt("2026-01-15T12:00:00"), utc(2026, 1, 15, 11, 0, 0));
    EXPECT_EQ(tu::parse_dt("2026-07-01T12:00:00"), utc(2026, 7, 1, 10, 0, 0));
}

TEST(ParseDt, ReadsBackEveryFormWeWrite) {
    ZoneGuard tz(BERLIN);
    for (const TimePoint t : {utc(2026, 1, 15, 11, 0, 0), utc(2026, 7, 1, 10, 0, 0, 123456),
                              utc(2026, 10, 25, 3, 30, 0, 7), utc(2000, 2, 29, 23, 59, 59, 999999)}) {
        SCOPED_TRACE(tu::utc_iso(t));
        EXPECT_EQ(tu::parse_dt(tu::utc_iso(t)), t);
        EXPECT_EQ(tu::parse_dt(tu::local_iso(t)), t);
    }
}

TEST(ParseDt, EmptyOrBlankIsNothing) {
    EXPECT_EQ(tu::parse_dt(""), std::nullopt);
    EXPECT_EQ(tu::parse_dt(" \t\n"), std::nullopt);
}

TEST(ParseDt, UnparsableTextThrowsDecodeErrorNamingIt) {
    for (const char* text :
         {"yesterday", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "0000-01-01T00:00:00Z",
          "2026-12-16T24:00:00Z", "2026-12-16T08:60:00Z", "2026-12-16T08:56:60Z", "2026-12-16T08:56:57.Z",
          "2026-12-16T08:56:57+9", "2026-12-16T08:56:57+24:00", "2026-12-16X08:56:57Z", "2026-12-16T",
          "2026-12-16T08:56:57Zjunk", "2026-12-16T08:56:57 +09:00", "26-12-16T08:56:57Z",
          "2026-1-16T08:56:57Z", "Z"}) {
        SCOPED_TRACE(text);
        try {
            (void)tu::parse_dt(text);
            ADD_FAILURE() << "no error";
        } catch (const kanvio::Error& e) {
            EXPECT_EQ(e.category(), kanvio::ErrorCategory::Decode);
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

} // namespace
