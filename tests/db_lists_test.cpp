// What the main window's lists read in one go, and many read marks in one write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.hpp"

namespace {

using namespace kanvio;
using test::make_issue;
using test::make_record;

class ListRead : public test::StoreTest {
protected:
    // Unread 1..4 (4 newest); 1 has a memo row, 2 a pin with a memo, 3 a pin whose memo is
    // null, 4 nothing; 9 is pinned but not unread.
    void SetUp() override {
        StoreTest::SetUp();
        for (int id = 1; id <= 4; ++id)
            db::save_issue_to_db("space1", "PROJ",
                                 make_issue(id, "2026-03-0" + std::to_string(id) + "T10:00:00Z"));
        db::update_pinned_issue_memo(1, "メモ行", make_record(1, "2026-03-01T10:00:00Z"));
        db::add_pinned_issue(make_record(2, "2026-03-02T10:00:00Z"));
        db::update_pinned_issue_memo(2, "ピンのメモ");
        db::add_pinned_issue(make_record(3, "2026-03-03T10:00:00Z"));
        test::exec_sql("UPDATE pinned_issues SET memo = NULL WHERE id = 3");
        db::add_pinned_issue(make_record(9, "2026-02-01T10:00:00Z"));
    }
};

struct Shown {
    std::int64_t id;
    bool pinned;
    std::optional<std::string> memo;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const db::ListRead& read) {
    std::vector<Shown> out;
    for (const auto& r : read.rows)
        out.push_back({r.issue.id, r.pinned, r.issue.memo});
    return out;
}

TEST_F(ListRead, UnreadRowsCarryTheirPinStateAndMemoThroughOneConnection) {
    const auto before = db::connections_opened();
    const auto read = db::read_list(db::ListKind::Unread);
    EXPECT_EQ(db::connections_opened() - before, 1u);
    EXPECT_EQ(read.unread_count, 4);
    EXPECT_EQ(read.pinned_count, 3) << "every pin, also one that is not unread";
    const std::vector<Shown> expected{
        {4, false, std::nullopt}, {3, true, ""}, {2, true, "ピンのメモ"}, {1, false, "メモ行"}};
    EXPECT_EQ(shown(read), expected);
    // Apart from the memo, a row is the unread record as the ledger holds it.
    auto plain = read.rows[0].issue;
    EXPECT_EQ(plain, db::get_unread_issues()[0]);
    EXPECT_EQ(read.rows[2].issue.summary, "Summary 2") << "the ledger's fields, not the pin's";

    const auto asc = db::read_list(db::ListKind::Unread, "updated_asc");
    ASSERT_EQ(asc.rows.size(), 4u);
    EXPECT_EQ(asc.rows.front().issue.id, 1);
}

TEST_F(ListRead, PinnedRowsAreThePinsOnlyThroughOneConnection) {
    const auto before = db::connections_opened();
    const auto read = db::read_list(db::ListKind::Pinned, "updated_asc");
    EXPECT_EQ(db::connections_opened() - before, 1u);
    EXPECT_EQ(read.unread_count, 4);
    EXPECT_EQ(read.pinned_count, 3);
    const std::vector<Shown> expected{{9, true, ""}, {2, true, "ピンのメモ"}, {3, true, std::nullopt}};
    EXPECT_EQ(shown(read), expected);
    EXPECT_EQ(read.rows[0].issue, db::get_pinned_issues("updated_asc")[0]);
}

TEST_F(ListRead, ALimitReadsTheFirstRowsAndTheWholeListsCounts) {
    const auto unread = db::read_list(db::ListKind::Unread, "updated_desc", 2);
    const std::vector<Shown> first_two{{4, false, std::nullopt}, {3, true, ""}};
    EXPECT_EQ(shown(unread), first_two);
    EXPECT_EQ(unread.unread_count, 4);
    EXPECT_EQ(unread.pinned_count, 3);

    const auto pinned = db::read_list(db::ListKind::Pinned, "updated_asc", 1);
    ASSERT_EQ(pinned.rows.size(), 1u);
    EXPECT_EQ(pinned.rows[0].issue.id, 9);
    EXPECT_EQ(pinned.pinned_count, 3);
    EXPECT_EQ(pinned.unread_count, 4);

    EXPECT_EQ(db::read_list(db::ListKind::Unread, "updated_desc", 10).rows.size(), 4u);
}

TEST_F(ListRead, ManyReadMarksInOneWrite) {
    // Issue 4 got a newer update after the list was read: that one stays unread.
    db::save_issue_to_db("space1", "PROJ", make_issue(4, "2026-03-05T10:00:00Z"));
    const auto before = db::connections_opened();
    db::mark_issues_as_read({{1, "2026-03-01T10:00:00Z"},
                             {2, "2026-03-02T10:00:00Z"},
                             {3, "2026-03-03T10:00:00Z"},
                             {4, "2026-03-04T10:00:00Z"}});
    EXPECT_EQ(db::connections_opened() - before, 1u);
    const auto left = db::get_unread_issues();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].updated, "2026-03-05T10:00:00Z");
    for (std::int64_t id = 1; id <= 4; ++id)
        EXPECT_TRUE(db::get_issue_read_state(id).has_value()) << id;

    const auto idle = db::connections_opened();
    db::mark_issues_as_read({});
    EXPECT_EQ(db::connections_opened(), idle) << "nothing to mark opens nothing";
}

TEST_F(ListRead, ReadMarksAreAllOrNothing) {
    // The store refuses the third mark: the first two are rolled back with it.
    test::exec_sql("CREATE TRIGGER refuse AFTER INSERT ON issue_read_state WHEN NEW.id = 3"
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(db::mark_issues_as_read(
                     {{1, "2026-03-01T10:00:00Z"}, {2, "2026-03-02T10:00:00Z"}, {3, "2026-03-03T10:00:00Z"}}),
                 Error);
    EXPECT_EQ(db::get_unread_issues().size(), 4u);
    EXPECT_FALSE(db::get_issue_read_state(1).has_value());
}

} // namespace
