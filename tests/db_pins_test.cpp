#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.hpp"

namespace {

using namespace kanvio;
using test::make_record;

constexpr const char* T1 = "2026-03-01T10:00:00Z";
constexpr const char* T2 = "2026-03-02T10:00:00Z";
constexpr const char* FIRST_PIN_TIME = "2020-01-01T00:00:00";
constexpr const char* RECORD_PIN_TIME = "2021-02-03T04:05:06";

enum class State { None, Pinned, MemoRow };
enum class Op { Add, AddCarryingMemoAndTime, MemoWithRecord, MemoWithoutRecord, Remove, DeleteProject };
enum class PinTime { NotApplicable, Kept, Now, FromRecord };

struct Transition {
    const char* name;
    State from;
    const char* from_memo;
    Op op;
    const char* op_memo; // for the memo operations
    State to;
    const char* to_memo;
    PinTime pin_time;
    bool fields_from_new_record;
};

// The row of issue 1 as the lists see it.
State state_of_issue_1() {
    const auto row = db::get_pinned_issue(1);
    bool listed_as_pin = false, listed_with_memos = false;
    for (const auto& r : db::get_pinned_issues())
        listed_as_pin |= r.id == 1;
    for (const auto& r : db::get_all_memo_issues())
        listed_with_memos |= r.id == 1;
    EXPECT_EQ(listed_with_memos, row.has_value());
    if (!row) {
        EXPECT_FALSE(listed_as_pin);
        return State::None;
    }
    EXPECT_EQ(listed_as_pin, row->isPinned == 1);
    return row->isPinned == 1 ? State::Pinned : State::MemoRow;
}

using PinsTest = test::StoreTest;

TEST_F(PinsTest, EveryTransitionOfAPinOrMemoRow) {
    // clang-format off
    const Transition table[] = {
        {"none + pin",                   State::None, "", Op::Add,                    "",        State::Pinned,  "",            PinTime::Now,        true},
        {"none + pin carrying memo",     State::None, "", Op::AddCarryingMemoAndTime, "",        State::Pinned,  "持参メモ",    PinTime::FromRecord, true},
        {"none + memo with record",      State::None, "", Op::MemoWithRecord,         "新メモ",  State::MemoRow, "新メモ",      PinTime::Now,        true},
        {"none + blank memo with record",State::None, "", Op::MemoWithRecord,         "\u3000",  State::MemoRow, "\u3000",      PinTime::Now,        true},
        {"none + memo without record",   State::None, "", Op::MemoWithoutRecord,      "新メモ",  State::None,    "",            PinTime::NotApplicable, false},
        {"none + unpin",                 State::None, "", Op::Remove,                 "",        State::None,    "",            PinTime::NotApplicable, false},
        {"none + delete project",        State::None, "", Op::DeleteProject,          "",        State::None,    "",            PinTime::NotApplicable, false},
        {"pin + pin",                    State::Pinned, "memo A", Op::AddCarryingMemoAndTime, "", State::Pinned, "memo A",      PinTime::Kept,       true},
        {"pin + memo with record",       State::Pinned, "memo A", Op::MemoWithRecord,    "B",     State::Pinned,  "B",          PinTime::Kept,       false},
        {"pin + blank memo",             State::Pinned, "memo A", Op::MemoWithoutRecord, " ",     State::Pinned,  " ",          PinTime::Kept,       false},
        {"pin with memo + unpin",        State::Pinned, "memo A", Op::Remove,            "",      State::MemoRow, "memo A",     PinTime::Kept,       false},
        {"pin with blank memo + unpin",  State::Pinned, "\u3000\n\t ", Op::Remove,       "",      State::None,    "",           PinTime::NotApplicable, false},
        {"pin with empty memo + unpin",  State::Pinned, "",       Op::Remove,            "",      State::None,    "",           PinTime::NotApplicable, false},
        {"pin + delete project",         State::Pinned, "memo A", Op::DeleteProject,     "",      State::None,    "",           PinTime::NotApplicable, false},
        {"memo row + pin",               State::MemoRow, "memo A", Op::AddCarryingMemoAndTime, "", State::Pinned, "memo A",     PinTime::Kept,       true},
        {"memo row + empty memo",        State::MemoRow, "memo A", Op::MemoWithRecord,    "",     State::MemoRow, "",           PinTime::Kept,       false},
        {"memo row + memo",              State::MemoRow, "memo A", Op::MemoWithoutRecord, "C",    State::MemoRow, "C",          PinTime::Kept,       false},
        {"memo row + unpin",             State::MemoRow, "memo A", Op::Remove,            "",     State::MemoRow, "memo A",     PinTime::Kept,       false},
        {"blank memo row + unpin",       State::MemoRow, " \u3000\r\n", Op::Remove,       "",     State::None,    "",           PinTime::NotApplicable, false},
        {"memo row + delete project",    State::MemoRow, "memo A", Op::DeleteProject,     "",     State::None,    "",           PinTime::NotApplicable, false},
    };
    // clang-format on
    db::IssueRecord original = make_record(1, T1);
    db::IssueRecord newer = make_record(1, T2);
    newer.status = "完了";
    newer.oldestUnreadCommentId = 77;
    db::IssueRecord carrying = newer;
    carrying.memo = "持参メモ";
    carrying.pinnedAt = RECORD_PIN_TIME;

    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        test::exec_sql("DELETE FROM pinned_issues");
        if (t.from == State::Pinned) {
            db::IssueRecord first = original;
            first.memo = t.from_memo;
            first.pinnedAt = FIRST_PIN_TIME;
            db::add_pinned_issue(first);
        } else if (t.from == State::MemoRow) {
            db::update_pinned_issue_memo(1, t.from_memo, original);
        }
        ASSERT_EQ(state_of_issue_1(), t.from);
        const std::optional<std::string> pin_time_before =
            t.from == State::None ? std::nullopt : db::get_pinned_issue(1)->pinnedAt;

        const auto started = timeutil::now();
        switch (t.op) {
        case Op::Add:
            db::add_pinned_issue(newer);
            break;
        case Op::AddCarryingMemoAndTime:
            db::add_pinned_issue(carrying);
            break;
        case Op::MemoWithRecord:
            db::update_pinned_issue_memo(1, t.op_memo, newer);
            break;
        case Op::MemoWithoutRecord:
            db::update_pinned_issue_memo(1, t.op_memo);
            break;
        case Op::Remove:
            db::remove_pinned_issue(1);
            break;
        case Op::DeleteProject:
            db::delete_project("PROJ");
            break;
        }
        const auto finished = timeutil::now();

        ASSERT_EQ(state_of_issue_1(), t.to);
        if (t.to == State::None) continue;
        const auto row = *db::get_pinned_issue(1);
        EXPECT_EQ(row.memo, t.to_memo);
        EXPECT_EQ(row.status, t.fields_from_new_record ? "完了" : "処理中");
        EXPECT_EQ(row.updated, t.fields_from_new_record ? T2 : T1);
        EXPECT_EQ(row.oldestUnreadCommentId, std::nullopt); // never carried into pins
        ASSERT_TRUE(row.pinnedAt);
        switch (t.pin_time) {
        case PinTime::Kept:
            EXPECT_EQ(row.pinnedAt, pin_time_before);
            break;
        case PinTime::FromRecord:
            EXPECT_EQ(row.pinnedAt, RECORD_PIN_TIME);
            break;
        case PinTime::Now: {
            const auto at = timeutil::parse_dt(*row.pinnedAt); // local time without offset
            ASSERT_TRUE(at);
            EXPECT_EQ(row.pinnedAt->find('+'), std::string::npos);
            EXPECT_LE(started, *at);
            EXPECT_LE(*at, finished);
            break;
        }
        case PinTime::NotApplicable:
            ADD_FAILURE() << "a row needs a pin time";
            break;
        }
    }
}

TEST_F(PinsTest, BlankMeansOnlyUnicodeWhiteSpace) {
    for (const char* blank : {"", " ", "\t\n\r\v\f", "\u3000", "\u3000 \u3000", "\u00a0", "\u0085", "\u1680",
                              "\u2000\u200a", "\u2028\u2029", "\u202f\u205f"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(blank)));
        EXPECT_TRUE(db::is_blank_memo(blank));
    }
    for (const char* kept : {"a", " a ", "\u3000メモ\u3000", "\u200b", "\ufeff", ".", "\xff", "\xe3\x80",
                             "\xc0\xa0", "\xed\xa0\x80"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(kept)));
        EXPECT_FALSE(db::is_blank_memo(kept));
    }
}

TEST_F(PinsTest, PinnedListLeavesOutMemoRowsAndSortsByUpdated) {
    db::add_pinned_issue(make_record(2, T2));
    db::add_pinned_issue(make_record(1, T1));
    db::add_pinned_issue(make_record(3, "2026-03-03T10:00:00Z"));
    db::update_pinned_issue_memo(4, "only a memo", make_record(4, "2026-03-04T10:00:00Z"));
    const auto ids = [](const std::vector<db::IssueRecord>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& r : rows)
            out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(db::get_pinned_issues("updated_asc")), (std::vector<std::int64_t>{1, 2, 3}));
    for (const char* order : {"updated_desc", "ascending", ""}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(ids(db::get_pinned_issues(order)), (std::vector<std::int64_t>{3, 2, 1}));
    }
    auto all = ids(db::get_all_memo_issues());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::int64_t>{1, 2, 3, 4}));

    const auto pin = db::get_pinned_issues().front();
    EXPECT_EQ(pin.memo, "");
    EXPECT_EQ(pin.isPinned, 1);
    EXPECT_EQ(db::get_pinned_issue(99), std::nullopt);
}

TEST_F(PinsTest, MemoRowIsCreatedUnderTheAskedIdAndNeedsARecord) {
    // A record for another issue must not create or overwrite that issue's row.
    db::add_pinned_issue(make_record(6, T1));
    db::update_pinned_issue_memo(5, "メモ", make_record(6, T2));
    ASSERT_TRUE(db::get_pinned_issue(5));
    EXPECT_EQ(db::get_pinned_issue(5)->memo, "メモ");
    EXPECT_EQ(db::get_pinned_issue(5)->isPinned, 0);
    EXPECT_EQ(db::get_pinned_issue(6)->updated, T1);
    EXPECT_EQ(db::get_pinned_issue(6)->memo, "");

    db::update_pinned_issue_memo(7, "メモ", db::IssueRecord{}); // an empty record counts as none
    EXPECT_FALSE(db::get_pinned_issue(7));
}

// A memo saved on the UI thread while a pin by key (or an unpin) runs on another: each
// operation's lookup and write are one transaction holding the write lock, so the other
// thread's write cannot land between them, where it would be overwritten or deleted, or
// make the write fail. The other write waits for the lock and then lands whole.
TEST_F(PinsTest, NoWriteLandsBetweenALookupAndItsWrite) {
    struct Case {
        const char* operation;
        std::function<void()> before;
        std::function<void()> run;
        const char* interleaved;     // the other thread's write, as SQL
        std::function<void()> other; // the same write through the store, once the lock is free
        int pinned_after;
    };
    const Case cases[] = {
        {"add_pinned_issue", [] { db::update_pinned_issue_memo(1, "古いメモ", make_record(1, T1)); },
         [] { db::add_pinned_issue(make_record(1, T1)); },
         "UPDATE pinned_issues SET memo = '新しいメモ' WHERE id = 1",
         [] { db::update_pinned_issue_memo(1, "新しいメモ"); }, 1},
        {"remove_pinned_issue", [] { db::add_pinned_issue(make_record(1, T1)); },
         [] { db::remove_pinned_issue(1); }, "UPDATE pinned_issues SET memo = '新しいメモ' WHERE id = 1",
         [] { db::update_pinned_issue_memo(1, "新しいメモ", make_record(1, T1)); }, 0},
        {"update_pinned_issue_memo", [] {},
         [] { db::update_pinned_issue_memo(1, "新しいメモ", make_record(1, T1)); },
         "INSERT INTO pinned_issues (id, issueKey, memo, isPinned) VALUES (1, 'PROJ-1', '', 1)",
         [] { db::add_pinned_issue(make_record(1, T1)); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        test::exec_sql("DELETE FROM pinned_issues");
        c.before();
        std::string refused = "(the hook never ran)";
        {
            test::LookupHookGuard hook([&](std::string_view operation) {
                if (operation == c.operation) refused = test::write_from_another_connection(c.interleaved);
            });
            EXPECT_NO_THROW(c.run());
        }
        EXPECT_NE(refused.find("locked"), std::string::npos) << refused;

        c.other();
        const auto row = db::get_pinned_issue(1);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->memo, "新しいメモ");
        EXPECT_EQ(row->isPinned, c.pinned_after);
    }
}

} // namespace
