// The pure parts of a pass's failure handling: which fault a failed request is, and when a
// space may be asked again under the service's request limit.
#include <gtest/gtest.h>

#include <chrono>

#include "core/poll/pass_fault.hpp"
#include "core/service/rate_gate.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;

// Checks two pieces of logic that need neither network nor waiting. The first part turns a failed
// request into a fault and says whether that fault concerns the whole space. The second drives
// RateGate, which is fed replies through observe() and 429 answers through refuse(), and is then
// asked through ready_at() and refused() whether a space may send a given kind of request. The
// current time is an argument of these calls, so the tests move the clock by passing a later time.
TEST(PassFault, EachFailureHasOneFault) {
    struct Case {
        ErrorCategory category;
        int status;
        RequestKind kind;
        FaultKind fault;
        bool space_wide;
    };
    using C = ErrorCategory;
    using R = RequestKind;
    using F = FaultKind;
    // A 404 depends on what was asked: for an issue list the project is gone, for Myself the space
    // is not found, and for comments or a single issue it is just Other. 401, 403 and 429 mean the
    // same for the kinds listed, and the 5xx rows, up to 599, are service errors. Categories
    // without an HTTP answer carry status 0.
    const Case cases[] = {
        {C::HttpStatus, 401, R::IssueList, F::KeyRefused, true},
        {C::HttpStatus, 403, R::Comments, F::KeyRefused, true},
        {C::HttpStatus, 404, R::IssueList, F::ProjectGone, false},
        {C::HttpStatus, 404, R::Myself, F::SpaceNotFound, true},
        {C::HttpStatus, 404, R::Comments, F::Other, false}, // an issue gone between two requests
        {C::HttpStatus, 429, R::IssueList, F::RateLimited, true},
        {C::HttpStatus, 429, R::Comments, F::RateLimited, true},
        {C::HttpStatus, 500, R::IssueList, F::ServiceError, false},
        {C::HttpStatus, 503, R::Comments, F::ServiceError, false},
        {C::HttpStatus, 599, R::IssueList, F::ServiceError, false},
        {C::HttpStatus, 400, R::IssueList, F::Other, false},
        {C::HttpStatus, 410, R::IssueList, F::Other, false},
        {C::Network, 0, R::IssueList, F::Unreachable, false},
        {C::Network, 0, R::Myself, F::Unreachable, false},
        {C::Proxy, 0, R::IssueList, F::ProxyFailed, false},
        {C::Proxy, 0, R::Myself, F::ProxyFailed, false},
        {C::Decode, 0, R::IssueList, F::Other, false},
        {C::Store, 0, R::IssueList, F::Other, false},
        {C::Input, 0, R::IssueList, F::Other, false},
        {C::KeyUnreadable, 0, R::IssueList, F::KeyUnreadable, true},
        {C::HttpStatus, 401, R::Issue, F::KeyRefused, true},
        {C::HttpStatus, 404, R::Issue, F::Other, false},
        {C::HttpStatus, 503, R::Issue, F::ServiceError, false},
    };
    for (const Case& c : cases) {
        // The trace names the row, since the expectations below print just the resulting values.
        SCOPED_TRACE(std::string(category_name(c.category)) + " " + std::to_string(c.status) + " kind " +
                     std::to_string(static_cast<int>(c.kind)));
        EXPECT_EQ(classify_failure(c.category, c.status, c.kind), c.fault);
        EXPECT_EQ(is_space_wide(c.fault), c.space_wide);
    }
    EXPECT_TRUE(is_space_wide(FaultKind::KeyUnreadable));
}

TEST(PassFault, ClassifyReadsTheErrorItsTextAndItsHeaders) {
    RateLimitInfo rate;
    rate.reset = 1797444060;
    // The rate limit values travel inside the exception, so classify() has to recover the derived
    // error type and not just its category and text.
    const auto limited =
        classify(std::make_exception_ptr(RateLimitError("429 Client Error", rate)), RequestKind::IssueList);
    EXPECT_EQ(limited.fault, FaultKind::RateLimited);
    EXPECT_EQ(limited.detail, "429 Client Error");
    EXPECT_EQ(limited.rate.reset, 1797444060);
    const auto broken =
        classify(std::make_exception_ptr(Error(ErrorCategory::Network, "Could not connect to acme")),
                 RequestKind::Comments);
    EXPECT_EQ(broken.fault, FaultKind::Unreachable);
    EXPECT_EQ(broken.detail, "Could not connect to acme");
    // An exception that is not the program's own Error has no category to go by and must end up as
    // Other instead of escaping.
    EXPECT_EQ(classify(std::make_exception_ptr(std::runtime_error("x")), RequestKind::IssueList).fault,
              FaultKind::Other);
}

using SysTime = RateGate::SysTime;
const SysTime T0{std::chrono::seconds(1797444000)}; // this computer's time of the replies below

// An empty value stands for something the reply did not tell. The retry-after time is not a
// parameter, so cases that need it set it on the result.
RateLimitInfo info(std::optional<std::int64_t> limit, std::optional<std::int64_t> remaining,
                   std::optional<std::int64_t> reset, std::optional<std::int64_t> date = std::nullopt) {
    RateLimitInfo r;
    r.limit = limit;
    r.remaining = remaining;
    r.reset = reset;
    r.date = date;
    return r;
}

TEST(RateGate, TheReserveIsFiveOrAThirdOfASmallLimit) {
    // The reserve is a third of the limit in whole numbers, capped at 5: 15 gives 5, 14 gives 4,
    // and 2 gives 0. An unknown limit counts as a large one and gives 5.
    const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
        {std::nullopt, 5}, {150, 5}, {15, 5}, {14, 4}, {9, 3}, {3, 1}, {2, 0}};
    for (const auto& [limit, reserve] : cases)
        EXPECT_EQ(RateGate::reserve(limit), reserve) << (limit ? *limit : -1);
}

TEST(RateGate, ASpaceAtItsReserveWaitsForTheResetAndOthersDoNot) {
    const std::int64_t reset = 1797444030; // 30 s after T0 on the service's clock
    struct Case {
        const char* name;
        RateLimitInfo reply;
        std::optional<SysTime> ready_at; // asked at T0
    };
    // The wait starts when the remaining count is at or below the reserve: of 15, 5 left waits and
    // 6 does not. The reset lies 30 s after T0 and the wait ends a second later, at T0 + 31s. When
    // the reply carries the service's date, the distance is measured from that: reset - 300 is
    // still 30 s after a clock that runs 300 s behind. Without a reset, or with one already past,
    // there is nothing to wait for.
    const Case cases[] = {
        {"above the reserve", info(15, 6, reset), std::nullopt},
        {"at the reserve", info(15, 5, reset), T0 + 31s},
        {"a third of a small limit", info(9, 3, reset), T0 + 31s},
        {"above a third", info(9, 4, reset), std::nullopt},
        {"no limit told", info(std::nullopt, 2, reset), T0 + 31s},
        {"no reset told", info(15, 0, std::nullopt), std::nullopt},
        {"service clock 5 min behind", info(15, 5, reset - 300, 1797444000 - 300), T0 + 31s},
        {"service clock 5 min ahead", info(15, 5, reset + 300, 1797444000 + 300), T0 + 31s},
        {"a reset already past", info(15, 0, 1797443990), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateGate gate;
        gate.observe("acme", RateKind::Search, c.reply, T0);
        EXPECT_EQ(gate.ready_at("acme", RateKind::Search, T0), c.ready_at);
        EXPECT_FALSE(gate.ready_at("globex", RateKind::Search, T0));
        // Holding back at the reserve is not a refusal; that state is kept for a real 429.
        EXPECT_FALSE(gate.refused("acme", RateKind::Search, T0));
        if (c.ready_at) {
            // The end itself no longer belongs to the wait: asked at exactly that time, the space
            // is free again.
            EXPECT_FALSE(gate.ready_at("acme", RateKind::Search, *c.ready_at));
        }
    }
}

TEST(RateGate, After429TheSpaceWaitsForRetryAfterTheResetOrAMinute) {
    struct Case {
        const char* name;
        RateLimitInfo reply;
        SysTime until;
    };
    RateLimitInfo with_retry = info(15, 0, 1797444030);
    with_retry.retry_after = 10;
    RateLimitInfo retry_only = info(std::nullopt, std::nullopt, std::nullopt);
    retry_only.retry_after = 10;
    // Copied from the case with both values, so the reset stays and just the retry-after time
    // moves behind it.
    RateLimitInfo retry_later = with_retry;
    retry_later.retry_after = 45;
    // The later of the two times wins: a reset at 31 s beats a retry-after of 10 s, but 45 s beats
    // the reset. A retry-after is counted from T0 without the extra second that a reset gets, and
    // when neither is told the wait is 60 s.
    const Case cases[] = {
        {"reset", info(15, 0, 1797444030), T0 + 31s},
        {"retry-after alone", retry_only, T0 + 10s},
        {"the reset after retry-after", with_retry, T0 + 31s},
        {"retry-after after the reset", retry_later, T0 + 45s},
        {"nothing told", info(std::nullopt, std::nullopt, std::nullopt), T0 + 60s},
        {"reset on a clock 5 min behind", info(15, 0, 1797444030 - 300, 1797444000 - 300), T0 + 31s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateGate gate;
        EXPECT_EQ(gate.refuse("acme", RateKind::Search, c.reply, T0), c.until);
        // Five seconds in is inside even the shortest wait of the table, which is 10 s.
        EXPECT_TRUE(gate.refused("acme", RateKind::Search, T0 + 5s));
        EXPECT_EQ(gate.ready_at("acme", RateKind::Search, T0 + 5s), c.until);
        EXPECT_FALSE(gate.refused("acme", RateKind::Search, c.until));
        EXPECT_FALSE(gate.ready_at("globex", RateKind::Search, T0));
    }
    // A reply after the reset that says there is room again clears the reserve wait.
    RateGate gate;
    gate.observe("acme", RateKind::Search, info(15, 1, 1797444030), T0);
    ASSERT_TRUE(gate.ready_at("acme", RateKind::Search, T0));
    // With 14 left, above the reserve of 5, the new reset 90 s after T0 must not start another
    // wait.
    gate.observe("acme", RateKind::Search, info(15, 14, 1797444090), T0 + 32s);
    EXPECT_FALSE(gate.ready_at("acme", RateKind::Search, T0 + 32s));
}

// The service counts each kind of request apart: what a reply says binds its own kind only.
TEST(RateGate, EachKindOfRequestWaitsForItsOwnLimitOnly) {
    const std::int64_t reset = 1797444030; // 31 s after T0 on this computer's clock
    // 140 left is far above the reserve of 5, so this reply gives no reason to wait although it
    // names a reset.
    RateLimitInfo plenty = info(150, 140, reset);
    struct Case {
        const char* name;
        RateKind kind;       // the kind the reply came for
        RateLimitInfo reply; // at T0
        bool refused;        // a 429
        bool search_waits;   // the next issue list waits for the reset
        bool read_waits;     // the next comment list waits for the reset
    };
    // Each reply is fed to one kind, and then the search and read waits are checked separately. A
    // refused update holds up neither of them. The read limit of 600 also shows that a large limit
    // does not raise the reserve above 5.
    const Case cases[] = {
        {"a search at its reserve", RateKind::Search, info(30, 5, reset), false, true, false},
        {"a read at its reserve", RateKind::Read, info(600, 5, reset), false, false, true},
        {"a search refused", RateKind::Search, info(30, 0, reset), true, true, false},
        {"a read refused", RateKind::Read, info(600, 0, reset), true, false, true},
        {"a read with plenty left", RateKind::Read, plenty, false, false, false},
        {"an update refused", RateKind::Update, info(60, 0, reset), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateGate gate;
        if (c.refused)
            gate.refuse("acme", c.kind, c.reply, T0);
        else
            gate.observe("acme", c.kind, c.reply, T0);
        // Just the presence of a wait matters here; its length is checked by the tests above.
        EXPECT_EQ(gate.ready_at("acme", RateKind::Search, T0).has_value(), c.search_waits);
        EXPECT_EQ(gate.ready_at("acme", RateKind::Read, T0).has_value(), c.read_waits);
        // Asked for the kind the reply came for, so the update row is covered too, and the rows at
        // their reserve must answer no.
        EXPECT_EQ(gate.refused("acme", c.kind, T0), c.refused);
        EXPECT_FALSE(gate.ready_at("globex", c.kind, T0));
    }
    // A comment list with many reads left does not clear the issue list's wait (it did when
    // one state per space took whatever reply came last).
    RateGate gate;
    // Two left of 30 is below the reserve of 5, so the search kind waits until T0 + 31s.
    gate.observe("acme", RateKind::Search, info(30, 2, reset), T0);
    gate.observe("acme", RateKind::Read, plenty, T0 + 1s);
    // Asked a second later, the answer is the same point in time: the wait is a fixed end, not a
    // span that starts anew with each question or with another kind's reply.
    EXPECT_EQ(gate.ready_at("acme", RateKind::Search, T0 + 1s), T0 + 31s);
    EXPECT_FALSE(gate.ready_at("acme", RateKind::Read, T0 + 1s));
}

} // namespace
} // namespace kanvio
