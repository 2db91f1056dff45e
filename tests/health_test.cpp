// The health board: states, the check time and the notifications that successive pass
// outcomes call for.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/poll/health.hpp"

namespace kanvio::health {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const TimePoint T0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 9h;
constexpr auto INTERVAL = 15min;

SpaceOutcome space(std::string key, FaultKind fault = FaultKind::None,
                   std::vector<ProjectOutcome> projects = {}) {
    SpaceOutcome s;
    s.space = std::move(key);
    s.fault = fault;
    s.detail = fault == FaultKind::None ? "" : "reason";
    s.projects = std::move(projects);
    return s;
}

PassOutcome pass_at(TimePoint at, std::vector<SpaceOutcome> spaces) {
    PassOutcome o;
    o.finished = at;
    o.spaces = std::move(spaces);
    return o;
}

// One letter per pass of one space:
//   o answers, K key refused, S space not found, L key unreadable (locked keyring),
//   U unreachable, E service errors (5xx), X anything else,
//   r rate-limited until before the next pass, R rate-limited until after it.
// Expected, one letter per pass: '.' nothing, 'T' a notice of trouble, 'A' answers again.
struct Case {
    const char* passes;
    const char* notices;
};

FaultKind fault_of(char c) {
    switch (c) {
    case 'K': return FaultKind::KeyRefused;
    case 'S': return FaultKind::SpaceNotFound;
    case 'L': return FaultKind::KeyUnreadable;
    case 'U': return FaultKind::Unreachable;
    case 'E': return FaultKind::ServiceError;
    case 'X': return FaultKind::Other;
    case 'r':
    case 'R': return FaultKind::RateLimited;
    default: return FaultKind::None;
    }
}

bool tells_recovery(const Verdict& v) {
    return std::any_of(v.notices.begin(), v.notices.end(),
                       [](const Notice& n) { return n.kind == Notice::Kind::Recovered; });
}

class NoticeTiming : public ::testing::TestWithParam<Case> {};

TEST_P(NoticeTiming, TellsOfChangesNeverOfRepetitions) {
    const Case c = GetParam();
    Board board;
    std::string got;
    TimePoint last_good{};
    for (int i = 0; c.passes[i] != '\0'; ++i) {
        const char letter = c.passes[i];
        const TimePoint at = T0 + i * INTERVAL;
        SpaceOutcome s = space("acme", fault_of(letter));
        if (letter == 'r') s.retry_at = at + 1min;
        if (letter == 'R') s.retry_at = at + INTERVAL + 1min;
        const Verdict v = board.apply(pass_at(at, {s}), at + INTERVAL);

        // The check time moves exactly for the passes in which the space answered.
        EXPECT_EQ(v.check_time_moves, letter == 'o') << c.passes << " pass " << i;
        if (letter == 'o') last_good = at;
        EXPECT_EQ(board.last_full_check().value_or(TimePoint{}), last_good) << c.passes << " pass " << i;

        ASSERT_LE(v.notices.size(), 1u);
        if (v.notices.empty()) {
            got += '.';
        } else {
            const Notice& n = v.notices.front();
            EXPECT_EQ(n.subject, (Subject{"acme", {}}));
            if (n.kind == Notice::Kind::Trouble) {
                EXPECT_EQ(n.fault, fault_of(letter));
                got += 'T';
            } else {
                got += 'A';
            }
        }
    }
    EXPECT_EQ(got, c.notices) << "passes " << c.passes;
}

INSTANTIATE_TEST_SUITE_P(
    Health, NoticeTiming,
    ::testing::Values(
        // Lasting faults are told at once, once, and their end once.
        Case{"oKKKo", ".T..A"}, Case{"SSo", "T.A"}, Case{"LLLo", "T..A"},
        // Network and service trouble: after the second failed pass in a row.
        Case{"oUUUo", "..T.A"}, Case{"EEEo", ".T.A"}, Case{"XXo", ".TA"},
        // One lost pass passes unremarked, also its end.
        Case{"UoUo", "...."}, Case{"EoEoE", "....."},
        // A change of kind within a spell still counts the failed passes.
        Case{"UEo", ".TA"},
        // Rate limits: never for one that ends before the next pass.
        Case{"rooro", "....."}, Case{"Ro", "TA"}, Case{"rro", ".TA"},
        // Told of one fault, a new lasting one is news; a passing one is not.
        Case{"KSo", "TTA"}, Case{"KUUo", "T..A"}, Case{"UUK", ".TT"},
        Case{"oooo", "...."}));

TEST(Health, OneSpaceRefusedAnotherAnswering) {
    Board board;
    const Verdict v =
        board.apply(pass_at(T0, {space("acme", FaultKind::KeyRefused), space("beta")}), T0 + INTERVAL);
    EXPECT_FALSE(v.check_time_moves);
    ASSERT_EQ(v.notices.size(), 1u);
    EXPECT_EQ(v.notices[0].subject.space, "acme");
    ASSERT_EQ(board.problems().size(), 1u);
    EXPECT_EQ(board.problems()[0].subject, (Subject{"acme", {}}));
    EXPECT_EQ(board.space_state("beta")->kind, FaultKind::None);
    EXPECT_FALSE(board.space_state("gamma"));
}

TEST(Health, ProblemsMostSevereFirst) {
    Board board;
    board.apply(pass_at(T0, {space("a", FaultKind::RateLimited), space("b", FaultKind::Unreachable),
                             space("c", FaultKind::KeyRefused), space("d"),
                             space("e", FaultKind::ServiceError), space("f", FaultKind::KeyUnreadable)}));
    std::vector<std::string> order;
    for (const Problem& p : board.problems())
        order.push_back(p.subject.space);
    EXPECT_THAT(order, ElementsAre("f", "c", "e", "b", "a"));
}

TEST(Health, ProjectFaults) {
    Board board;
    // A project that is gone is told at once; the space answered, so the check time moves.
    Verdict v = board.apply(pass_at(T0, {space("acme", FaultKind::None,
                                               {{"GONE", FaultKind::ProjectGone, "404"}, {"OK", {}, {}}})}));
    EXPECT_TRUE(v.check_time_moves);
    ASSERT_EQ(v.notices.size(), 1u);
    EXPECT_EQ(v.notices[0].subject, (Subject{"acme", "GONE"}));
    EXPECT_EQ(v.notices[0].fault, FaultKind::ProjectGone);
    ASSERT_EQ(board.problems().size(), 1u);

    // A project whose list failed for another reason was not checked: the time stays.
    v = board.apply(pass_at(T0 + INTERVAL, {space("acme", FaultKind::None,
                                                  {{"GONE", FaultKind::ProjectGone, "404"},
                                                   {"OK", FaultKind::ServiceError, "503"}})}));
    EXPECT_FALSE(v.check_time_moves);
    EXPECT_THAT(v.notices, IsEmpty());
    EXPECT_EQ(board.last_full_check(), T0);

    // While the space as a whole fails, its projects' problems are not listed but kept...
    board.apply(pass_at(T0 + 2 * INTERVAL, {space("acme", FaultKind::Unreachable)}));
    ASSERT_EQ(board.problems().size(), 1u);
    EXPECT_EQ(board.problems()[0].subject, (Subject{"acme", {}}));

    // ...and when it answers without the project (taken out of monitoring), it is forgotten
    // without a word.
    v = board.apply(pass_at(T0 + 3 * INTERVAL, {space("acme", FaultKind::None, {{"OK", {}, {}}})}));
    EXPECT_THAT(v.notices, IsEmpty());
    EXPECT_THAT(board.problems(), IsEmpty());
}

TEST(Health, ProjectAnsweringAgainIsTold) {
    Board board;
    board.apply(pass_at(T0, {space("acme", FaultKind::None, {{"P", FaultKind::ProjectGone, "404"}})}));
    const Verdict v = board.apply(pass_at(T0 + INTERVAL, {space("acme", FaultKind::None, {{"P", {}, {}}})}));
    ASSERT_EQ(v.notices.size(), 1u);
    EXPECT_EQ(v.notices[0].kind, Notice::Kind::Recovered);
    EXPECT_EQ(v.notices[0].subject, (Subject{"acme", "P"}));
    EXPECT_EQ(v.notices[0].fault, FaultKind::ProjectGone);
}

TEST(Health, SinceIsWhenTheFaultBeganUntilIsTheReset) {
    Board board;
    board.apply(pass_at(T0, {space("acme", FaultKind::Unreachable)}));
    board.apply(pass_at(T0 + INTERVAL, {space("acme", FaultKind::Unreachable)}));
    EXPECT_EQ(board.space_state("acme")->since, T0);
    // Another kind of fault has its own beginning; the failed passes are still counted on.
    board.apply(pass_at(T0 + 2 * INTERVAL, {space("acme", FaultKind::ServiceError)}));
    EXPECT_EQ(board.space_state("acme")->since, T0 + 2 * INTERVAL);
    EXPECT_EQ(board.space_state("acme")->failed_passes, 3);

    SpaceOutcome limited = space("acme", FaultKind::RateLimited);
    limited.retry_at = T0 + 40min;
    board.apply(pass_at(T0 + 3 * INTERVAL, {limited}));
    EXPECT_EQ(board.space_state("acme")->until, T0 + 40min);
    board.apply(pass_at(T0 + 4 * INTERVAL, {space("acme")}));
    EXPECT_EQ(board.space_state("acme"), State{});
}

TEST(Health, SpaceTakenOutIsForgottenSilently) {
    Board board;
    board.apply(pass_at(T0, {space("acme", FaultKind::KeyRefused), space("beta")}));
    const Verdict v = board.apply(pass_at(T0 + INTERVAL, {space("beta")}));
    EXPECT_THAT(v.notices, IsEmpty());
    EXPECT_TRUE(v.check_time_moves);
    EXPECT_FALSE(board.space_state("acme"));
    EXPECT_THAT(board.problems(), IsEmpty());
}

TEST(Health, APartialOutcomeKeepsWhatItDidNotAskAndMovesNoCheckTime) {
    Board board;
    board.apply(pass_at(
        T0, {space("acme", FaultKind::None, {{"GONE", FaultKind::ProjectGone, "404"}, {"OK", {}, {}}}),
             space("beta", FaultKind::Unreachable)}));
    ASSERT_EQ(board.problems().size(), 2u);

    // The doorbell's turn of one project of acme: beta and acme's other project keep their state.
    PassOutcome turn = pass_at(T0 + 1min, {space("acme", FaultKind::None, {{"OK", {}, {}}})});
    turn.partial = true;
    Verdict v = board.apply(turn);
    EXPECT_FALSE(v.check_time_moves) << "a few projects are no full check";
    EXPECT_THAT(v.notices, IsEmpty());
    EXPECT_EQ(board.problems().size(), 2u);
    EXPECT_EQ(board.space_state("beta")->kind, FaultKind::Unreachable);
    EXPECT_FALSE(board.last_full_check());

    // A refused key the doorbell saw is the same state a pass reports, told at once.
    PassOutcome refused = pass_at(T0 + 2min, {space("acme", FaultKind::KeyRefused)});
    refused.partial = true;
    v = board.apply(refused);
    ASSERT_EQ(v.notices.size(), 1u);
    EXPECT_EQ(v.notices[0].fault, FaultKind::KeyRefused);
    EXPECT_EQ(board.space_state("acme")->kind, FaultKind::KeyRefused);
    EXPECT_EQ(board.space_state("beta")->kind, FaultKind::Unreachable);
}

TEST(Health, AuthenticationResultCountsAsTold) {
    Board board;
    // A refused key shown by the authentication's own message is not told again by a pass.
    EXPECT_THAT(board.set_space("acme", FaultKind::KeyRefused, "401", T0), IsEmpty());
    EXPECT_EQ(board.space_state("acme")->kind, FaultKind::KeyRefused);
    Verdict v = board.apply(pass_at(T0 + 1min, {space("acme", FaultKind::KeyRefused)}));
    EXPECT_THAT(v.notices, IsEmpty());

    // A key that works again is told once, whoever found out.
    const auto notices = board.set_space("acme", FaultKind::None, "", T0 + 2min);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, Notice::Kind::Recovered);
    v = board.apply(pass_at(T0 + 3min, {space("acme")}));
    EXPECT_THAT(v.notices, IsEmpty());
}

// The doorbell's own word on a space (its request of the recent-updates feed) against a
// pass's: the feed's all-clear ends only what the feed reported, never a fault a pass set.
TEST(Health, TheFeedsAllClearEndsOnlyWhatTheFeedReported) {
    struct Report {
        bool feed;
        FaultKind fault;
    };
    struct FeedCase {
        const char* name;
        std::vector<Report> reports;
        FaultKind after;
        bool last_tells_recovery; // the last report's verdict tells the end of a fault
    };
    constexpr bool FEED = true, PASS = false;
    using F = FaultKind;
    const FeedCase cases[] = {
        {"its own rate limit",
         {{FEED, F::RateLimited}, {FEED, F::RateLimited}, {FEED, F::None}},
         F::None,
         true},
        {"a pass's 5xx since",
         {{FEED, F::RateLimited}, {PASS, F::ServiceError}, {FEED, F::None}},
         F::ServiceError,
         false},
        {"a pass's unreachable since",
         {{FEED, F::RateLimited}, {PASS, F::Unreachable}, {FEED, F::None}},
         F::Unreachable,
         false},
        {"a refused key a pass saw since",
         {{FEED, F::RateLimited}, {PASS, F::KeyRefused}, {FEED, F::None}},
         F::KeyRefused,
         false},
        {"a pass's own rate limit since",
         {{FEED, F::RateLimited}, {PASS, F::RateLimited}, {FEED, F::None}},
         F::RateLimited,
         false},
        {"its rate limit on a pass's 5xx",
         {{PASS, F::ServiceError}, {PASS, F::ServiceError}, {FEED, F::RateLimited}, {FEED, F::None}},
         F::ServiceError,
         false},
        {"its refused key over a pass's 5xx, then answering",
         {{PASS, F::ServiceError}, {FEED, F::KeyRefused}, {FEED, F::None}},
         F::None,
         true},
        {"a pass's answer ends its fault",
         {{FEED, F::RateLimited}, {FEED, F::RateLimited}, {PASS, F::None}},
         F::None,
         true},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        Verdict last;
        TimePoint at = T0;
        for (const Report& r : c.reports) {
            SpaceOutcome s = space("acme", r.fault);
            if (r.fault == FaultKind::RateLimited) s.retry_at = at + 1min;
            s.from_feed = r.feed;
            PassOutcome o = pass_at(at, {s});
            o.partial = r.feed; // the doorbell speaks of the spaces it asked only
            last = board.apply(o, at + INTERVAL);
            at += 1min;
        }
        ASSERT_TRUE(board.space_state("acme"));
        EXPECT_EQ(board.space_state("acme")->kind, c.after);
        EXPECT_EQ(tells_recovery(last), c.last_tells_recovery);
    }
}

// A pass that began before an authentication speaks of the keys it used: its word on a space
// whose key has changed since is stale.
TEST(HealthStale, APassIsStaleWhenAKeyOfItsSpacesChangedSinceItBegan) {
    const auto config_with = [](std::vector<std::pair<std::string, Json>> keys) {
        Json workspaces = Json::array();
        for (auto& [space, key] : keys)
            workspaces.push_back({{"space", space}, {"apiKey", key}, {"domain", "backlog.jp"}});
        return std::make_shared<const Config>(Config{{"workspaces", workspaces}});
    };
    const auto then = config_with({{"acme", "old-key"}, {"globex", "g-key"}});
    struct StaleCase {
        const char* name;
        ConfigPtr now;
        bool stale;
    };
    const StaleCase cases[] = {
        {"nothing changed", then, false},
        {"the same keys, another copy", config_with({{"acme", "old-key"}, {"globex", "g-key"}}), false},
        {"acme's key replaced", config_with({{"acme", "new-key"}, {"globex", "g-key"}}), true},
        {"acme taken out", config_with({{"globex", "g-key"}}), true},
        {"acme's key now pending", config_with({{"acme", nullptr}, {"globex", "g-key"}}), true},
        {"a space the pass did not report changed", config_with({{"acme", "old-key"}, {"globex", "other"}}),
         false},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        PassOutcome o = pass_at(T0, {space("acme", FaultKind::KeyRefused)});
        o.config = then;
        EXPECT_EQ(stale(o, *c.now), c.stale);
    }
    // An outcome that does not say which configuration it used is taken as current.
    EXPECT_FALSE(stale(pass_at(T0, {space("acme")}), *config_with({})));
}

} // namespace
} // namespace kanvio::health
