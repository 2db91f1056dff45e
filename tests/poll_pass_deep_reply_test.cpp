// A pass whose issue list answers with JSON nested hundreds of thousands of levels deep: the
// reply is refused as unreadable instead of taking the process down with its stack, the
// project's mark stays where it was, and the next good answer is filed as usual.
#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/poller_pass_fixture.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;
using namespace test::pass;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::size_t DEEP = 200'000;

std::string nested(const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    text.reserve(DEEP * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < DEEP; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < DEEP; ++i)
        text += close;
    return text;
}

struct DeepReply {
    const char* name;
    friend std::ostream& operator<<(std::ostream& o, const DeepReply& c) { return o << c.name; }
    std::function<std::string()> body;
};

class PollPassDeepReply : public PollPassFixture, public ::testing::WithParamInterface<DeepReply> {};

TEST_P(PollPassDeepReply, IsRefusedTheMarkHeldAndTheNextGoodAnswerFiled) {
    serve(scenario(Json::array({issue(30001, 10, "PA-1", "now-60s")})));
    add_project("PA", 10);
    const std::string old_mark = timeutil::utc_iso(timeutil::now() - 1h);
    db::update_last_sync("PA", old_mark);
    fake->set_fault("/api/v2/issues", {.json_body = GetParam().body()});

    pass();
    EXPECT_EQ(db::get_last_sync("PA"), old_mark);
    EXPECT_THAT(announced, IsEmpty());
    EXPECT_THAT(log.errors(),
                Contains(AllOf(HasSubstr("/api/v2/issues"), HasSubstr("nested deeper than 64"))));
    ASSERT_TRUE(last_outcome());
    EXPECT_FALSE(last_outcome()->all_answered());

    // Only that reply was refused: the service's next good answer is filed.
    fake->clear_faults();
    pass();
    EXPECT_NE(db::get_last_sync("PA"), old_mark);
    EXPECT_THAT(unread_keys(), ElementsAre("PA-1"));
    EXPECT_TRUE(last_outcome()->all_answered());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, PollPassDeepReply,
    ::testing::Values(DeepReply{"TheListItself", [] { return nested("[", "", "]"); }},
                      // A list of the right shape whose one issue carries the depth.
                      DeepReply{"AMemberOfAnIssue",
                                [] {
                                    return R"([{"id":30001,"projectId":10,"issueKey":"PA-1","x":)" +
                                           nested(R"({"a":)", "1", "}") + "}]";
                                }}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kanvio
