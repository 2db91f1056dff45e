// The date on a card's header line: the timestamp's own offset, never the local zone.
#include <gtest/gtest.h>

#include "core/base/card_date.hpp"
#include "support/zone_guard.hpp"

namespace kanvio {
namespace {

TEST(CardDate, ShowsTheTimeInItsOwnOffsetOrTheTextUnchanged) {
    // A zone far from UTC: any conversion to local time would show.
    test::ZoneGuard zone("JST-9");
    const std::pair<std::string, std::string> cases[] = {
        {"2024-05-01T03:04:05Z", "2024/05/01 03:04"},
        {"2024-05-01T03:04:05+09:00", "2024/05/01 03:04"},
        {"2024-12-31T23:59:59-05:00", "2024/12/31 23:59"},
        {"2024-05-01T03:04:05.123456+00:00", "2024/05/01 03:04"},
        {"2024-05-01T03:04:05", "2024/05/01 03:04"},
        {"2024-05-01 03:04", "2024/05/01 03:04"},
        {"2024-05-01", "2024/05/01 00:00"},
        {"2024-02-29T12:00:00Z", "2024/02/29 12:00"},
        // Not a date and time: shown as stored.
        {"2023-02-29T12:00:00Z", "2023-02-29T12:00:00Z"},
        {"2024-05-01T24:00:00Z", "2024-05-01T24:00:00Z"},
        {"2024-05-01T03:04:05ZZ", "2024-05-01T03:04:05ZZ"},
        {"2024-05-01T", "2024-05-01T"},
        {"2024/05/01 03:04", "2024/05/01 03:04"},
        {"yesterday", "yesterday"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(format_card_date(in), out) << in;
}

} // namespace
} // namespace kanvio
