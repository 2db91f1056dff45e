// Dates as the user reads them: the service's UTC texts shown in the local time zone,
// Japanese in its fixed form, English in the locale's short form.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/base/card_date.hpp"
#include "support/zone_guard.hpp"
#include "ui/local_dates.hpp"

namespace kanvio {
namespace {

using namespace std::chrono;

// Each text goes through card_instant and the result is compared with a UTC moment, or with
// nullopt for text that must be refused. An offset is subtracted: 12:04 at +09:00 is 03:04 UTC,
// and 22:04 on 30 April at -05:00 is 03:04 on 1 May.
TEST(CardDate, ReadsTheMomentWithItsOffsetOrNothing) {
    // The moment stops at the minute: seconds are cut, not rounded, so 22:04:59 still gives minute
    // 04.
    const sys_seconds at = sys_days{2024y / May / 1} + 3h + 4min;
    const std::pair<std::string, std::optional<sys_seconds>> cases[] = {
        {"2024-05-01T03:04:05Z", at},
        {"2024-05-01T12:04:05+09:00", at},
        {"2024-04-30T22:04:59-05:00", at},
        {"2024-05-01T03:04:05.123456+00:00", at},
        // No offset: the service's, which is UTC.
        {"2024-05-01T03:04:05", at},
        {"2024-05-01 03:04", at},
        {"2024-05-01", sys_days{2024y / May / 1}},
        {"2024-02-29T12:00:00Z", sys_days{2024y / February / 29} + 12h},
        // Not a date and time.
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T03:04:05ZZ", std::nullopt},
        {"2024-05-01T03:04:05+9", std::nullopt},
        {"2024-05-01T", std::nullopt},
        {"2024/05/01 03:04", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(card_instant(in), out) << in;
}

// The flag for Japanese picks the fixed year-first form with a 24-hour clock; without it the
// locale decides the order of day and month and the hour cycle.
TEST(CardDate, ShowsTheLocalTimeInTheInterfacesForm) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    struct Case {
        const char* zone;
        bool japanese;
        QLocale locale;
        std::string text;
        QString shown;
    };
    const Case cases[] = {
        {"Asia/Tokyo", true, us, "2026-12-17T03:04:00Z", "2026/12/17 12:04"},
        // Past midnight in Tokyo: the day moves too.
        {"Asia/Tokyo", true, us, "2026-12-17T15:30:00Z", "2026/12/18 00:30"},
        {"UTC", true, us, "2026-12-17T03:04:00Z", "2026/12/17 03:04"},
        {"UTC", false, us, "2026-12-17T03:04:00Z", "12/17/26 3:04 AM"},
        {"America/New_York", false, us, "2026-12-17T03:04:00Z", "12/16/26 10:04 PM"},
        {"UTC", false, uk, "2026-12-17T15:04:00Z", "17/12/2026 15:04"},
        // Not a date: shown as stored, in any language.
        {"Asia/Tokyo", false, us, "not a date", "not a date"},
        {"Asia/Tokyo", true, us, "", ""},
    };
    for (const auto& c : cases) {
        // The zone has to be in force before card_date runs, because the same stored text gives
        // 12:04 in Tokyo and 03:04 in UTC.
        test::ZoneGuard zone(c.zone);
        EXPECT_EQ(ui::local_dates::card_date(c.text, c.japanese, c.locale), c.shown)
            << c.zone << " " << c.text;
    }
}

TEST(CardDate, ClockTimesAreLocalWithTheLocalesHourCycle) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // 03:04:05 UTC is 12:04:05 in Tokyo, nine hours ahead.
    const auto at = system_clock::time_point(sys_days{2026y / December / 17} + 3h + 4min + 5s);
    test::ZoneGuard zone("Asia/Tokyo");
    EXPECT_EQ(ui::local_dates::clock_time(at, true, us), "12:04");
    EXPECT_EQ(ui::local_dates::clock_time(at, false, us), "12:04 PM");
    EXPECT_EQ(ui::local_dates::clock_time_seconds(at, true, us), "12:04:05");
    EXPECT_EQ(ui::local_dates::clock_time_seconds(at, false, us), "12:04:05 PM");
    // German shows no AM or PM although the Japanese flag is off, so the hour cycle comes from the
    // locale.
    EXPECT_EQ(ui::local_dates::clock_time_seconds(at, false, de), "12:04:05");
    // Three hours later it is 15:04:05 in Tokyo, which shows the 12-hour cycle wrapping to 3,
    // something an hour of 12 cannot show.
    EXPECT_EQ(ui::local_dates::clock_time_seconds(at + 3h, false, us), "3:04:05 PM");
}

} // namespace
} // namespace kanvio
