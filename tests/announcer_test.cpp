// What deserves a popup: per pass, the first five new updates one by one, the rest counted
// for one summary at the pass's end.
#include <gtest/gtest.h>

#include "core/poll/announcer.hpp"

namespace kanvio {
namespace {

TEST(BurstAnnouncer, TheFirstFiveOfAPassAreToldOneByOneAndTheRestInOneSummary) {
    struct Case {
        int updates;
        int own;
        int summary;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {5, 5, 0}, {6, 5, 1}, {40, 5, 35}, {1000, 5, 995}};
    BurstAnnouncer announcer;
    for (const Case& c : cases) {
        int own = 0;
        for (int i = 0; i < c.updates; ++i) {
            const bool alone = announcer.take();
            // In the pass's order: the first ones get popups, never one after a summarised one.
            EXPECT_EQ(alone, i < BurstAnnouncer::ONE_BY_ONE) << c.updates << " updates, #" << i;
            own += alone ? 1 : 0;
        }
        EXPECT_EQ(own, c.own) << c.updates;
        EXPECT_EQ(announcer.end_pass(), c.summary) << c.updates;
    }
}

TEST(BurstAnnouncer, EachPassCountsAfreshAfterItsEnd) {
    BurstAnnouncer announcer;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(announcer.take());
    // Every pass ends, also one stopped halfway; four updates need no summary.
    EXPECT_EQ(announcer.end_pass(), 0);
    // The next one starts from nothing.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(announcer.take());
    EXPECT_FALSE(announcer.take());
    EXPECT_EQ(announcer.end_pass(), 1);
    // An end with nothing new, and an end twice, name nothing.
    EXPECT_EQ(announcer.end_pass(), 0);
    EXPECT_EQ(announcer.end_pass(), 0);
}

} // namespace
} // namespace kanvio
