#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/service/version.hpp"

namespace kanvio {
namespace {

TEST(IsNewer, ComparesDotSeparatedNumbersFromTheLeft) {
    struct Case {
        Json remote;
        const char* local;
        bool newer;
    };
    const Case cases[] = {
        {"0.1.10", "0.1.2", true}, // numbers, not texts
        {"0.1.2", "0.1.2", false},
        {"0.1.2.1", "0.1.2", true}, // the longer one wins when the rest is equal
        {"0.1", "0.1.2", false},
        {"0.2", "0.1.2", true},
        {"1", "0.9.9", true},
        {"0.1.1", "0.1.2", false},
        {"00.01.003", "0.1.2", true},                   // leading zeros read as the number
        {"0.1.99999999999999999999999", "0.1.2", true}, // beyond any integer type
        {"0.1.2-beta", "0.1.2", false},
        {"0.1.3-beta", "0.1.2", false},
        {"0..2", "0.1.2", false},
        {"0.2.", "0.1.2", false},
        {".0.2", "0.1.2", false},
        {"", "0.1.2", false},
        {"v0.2", "0.1.2", false},
        {" 0.2", "0.1.2", false},
        {"0.+2", "0.1.2", false},
        {"0.-2", "0.1.2", false},
        {"0.2", "0.1.x", false}, // an unreadable running version compares nothing
        {nullptr, "0.1.2", false},
        {0.2, "0.1.2", false}, // a number, not text
        {2, "0.1.2", false},
        {Json::array({0, 2}), "0.1.2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_is_newer(c.remote, c.local), c.newer) << c.remote.dump() << " vs " << c.local;
}

TEST(IsNewer, TheRunningVersionIsTheBuildsOwn) {
    EXPECT_FALSE(_is_newer(std::string_view(APP_VERSION), APP_VERSION));
    EXPECT_TRUE(_is_newer(std::string_view(std::string(APP_VERSION) + ".1"), APP_VERSION));
}

} // namespace
} // namespace kanvio
