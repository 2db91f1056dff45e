#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.hpp"
#include "db_fixture.hpp"
#include "support/errors.hpp"

namespace {

using namespace kanvio;
using test::dump_store;
using test::exec_sql;
using test::make_issue;
using test::query_int;

constexpr const char* T1 = "2026-03-01T10:00:00Z";
constexpr const char* T2 = "2026-03-02T10:00:00Z";
constexpr const char* T3 = "2026-03-03T10:00:00Z";

using LedgerTest = test::StoreTest;

std::optional<db::IssueRecord> unread_row(std::int64_t id) {
    for (auto& r : db::get_unread_issues())
        if (r.id == id) return r;
    return std::nullopt;
}

TEST_F(LedgerTest, FilingTheSameIssueReportsNewOnlyForAChangedUpdate) {
    EXPECT_TRUE(db::save_issue_to_db("sp", "PROJ", make_issue(1, T1), "all", std::nullopt, false, 55));

    // Same update again: not news, one row, but the row takes this filing's values.
    Json same = make_issue(1, T1);
    same["summary"] = "Renamed";
    EXPECT_FALSE(db::save_issue_to_db("sp", "PROJ", same, "all", std::nullopt, false, 56));
    EXPECT_EQ(db::get_unread_count(), 1);
    EXPECT_EQ(unread_row(1)->summary, "Renamed");
    EXPECT_EQ(unread_row(1)->oldestUnreadCommentId, 55); // the anchor stays on the older comment

    // A newer update without a new comment: news, and the comment anchor is gone.
    EXPECT_TRUE(db::save_issue_to_db("sp2", "OTHER", make_issue(1, T2)));
    EXPECT_EQ(db::get_unread_count(), 1);
    const auto row = unread_row(1);
    EXPECT_EQ(row->updated, T2);
    EXPECT_EQ(row->space, "sp2");
    EXPECT_EQ(row->projectKey, "OTHER");
    EXPECT_EQ(row->oldestUnreadCommentId, std::nullopt);
}

TEST_F(LedgerTest, AnIssueFiledAgainWhileUnreadKeepsTheOldestAnchor) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;
        const char* updated; // of the second filing
        std::optional<std::int64_t> filed;
        std::optional<std::int64_t> anchor;
    };
    const Case cases[] = {
        {"a held mark files the newer comment again", 40, T1, 45, 40},
        {"a new update with a newer comment", 40, T2, 45, 40},
        {"an older comment found later", 40, T2, 30, 30},
        {"nothing stored yet", std::nullopt, T2, 45, 45},
        {"a new update without a comment", 40, T2, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec_sql("DELETE FROM unread_issues");
        db::save_issue_to_db("sp", "PROJ", make_issue(1, T1), "all", std::nullopt, false, c.stored);
        db::save_issue_to_db("sp", "PROJ", make_issue(1, c.updated), "all", std::nullopt, false, c.filed);
        EXPECT_EQ(unread_row(1)->oldestUnreadCommentId, c.anchor);
    }
    // Read in between: the next filing starts afresh.
    db::mark_issue_as_read(1, T1);
    db::save_issue_to_db("sp", "PROJ", make_issue(1, T2), "all", std::nullopt, false, 70);
    EXPECT_EQ(unread_row(1)->oldestUnreadCommentId, 70);
}

TEST_F(LedgerTest, ReadStateDecidesWhetherTheIssueIsUnread) {
    struct Case {
        const char* state; // SQL value of lastViewedAt; nullptr: no read state at all
        bool filed;
    };
    const Case cases[] = {
        {nullptr, true},
        {"NULL", true},
        {"''", true},
        {"'2026-03-01T09:59:59Z'", true},  // read an older update
        {"'2026-03-01T10:00:00Z'", false}, // read exactly this one
        {"'2026-03-05T00:00:00Z'", false}, // read a newer one
    };
    std::int64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state ? c.state : "no state");
        ++id;
        if (c.state)
            exec_sql("INSERT INTO issue_read_state VALUES (" + std::to_string(id) + ", " + c.state + ")");
        EXPECT_EQ(db::save_issue_to_db("sp", "PROJ", make_issue(id, T1)), c.filed);
        EXPECT_EQ(unread_row(id).has_value(), c.filed);
    }
}

TEST_F(LedgerTest, FilingAnIssueFoundReadDeletesItsRow) {
    ASSERT_TRUE(db::save_issue_to_db("sp", "PROJ", make_issue(1, T1)));
    exec_sql("INSERT INTO issue_read_state VALUES (1, '2026-03-01T10:00:00Z')");
    EXPECT_FALSE(db::save_issue_to_db("sp", "PROJ", make_issue(1, T1)));
    EXPECT_EQ(db::get_unread_count(), 0);
}

TEST_F(LedgerTest, NotifyTargetFilterLeavesAnEarlierEntryUntouched) {
    struct Case {
        const char* name;
        const char* target;
        std::optional<std::int64_t> my_user_id;
        bool notified;
        Json assignee; // "absent" removes the member
        bool filed;
    };
    const Json taro = {{"id", 7}, {"name", "Taro"}};
    const Json other = {{"id", 8}, {"name", "Jiro"}};
    const Case cases[] = {
        {"assigned to someone else", "assigned", 7, true, other, false},
        {"assigned, unassigned", "assigned", 7, true, nullptr, false},
        {"assigned, no assignee member", "assigned", 7, true, "absent", false},
        {"assigned, no user id", "assigned", std::nullopt, true, taro, false},
        {"assigned to me", "assigned", 7, false, taro, true},
        {"notified, not notified", "notified", 7, false, taro, false},
        {"notified", "notified", std::nullopt, true, nullptr, true},
        {"all", "all", std::nullopt, false, nullptr, true},
        {"unknown target files like all", "everything", std::nullopt, false, nullptr, true},
        {"empty target files like all", "", std::nullopt, false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec_sql("DELETE FROM unread_issues");
        ASSERT_TRUE(db::save_issue_to_db("sp", "PROJ", make_issue(1, T1), "all", std::nullopt, false, 5));
        const std::string before = dump_store();

        Json issue = make_issue(1, T2);
        issue["summary"] = "changed";
        if (c.assignee == "absent")
            issue.erase("assignee");
        else
            issue["assignee"] = c.assignee;
        EXPECT_EQ(db::save_issue_to_db("sp", "PROJ", issue, c.target, c.my_user_id, c.notified, 9), c.filed);
        if (c.filed) {
            EXPECT_EQ(unread_row(1)->updated, T2);
            EXPECT_EQ(unread_row(1)->oldestUnreadCommentId, 5); // still unread: the older anchor stays
        } else {
            EXPECT_EQ(dump_store(), before);
        }
    }
}

TEST_F(LedgerTest, MissingUpdaterAndAssigneeGetTheirFallbacks) {
    struct Case {
        Json updated_user; // "absent" removes the member
        Json assignee;
        const char* updater;
        const char* assignee_name;
    };
    const Case cases[] = {
        {"absent", "absent", "", ""},
        {nullptr, nullptr, "", ""},
        // A user whose name reads like a placeholder keeps it.
        {{{"id", 1}, {"name", "不明"}}, {{"id", 2}, {"name", "未設定"}}, "不明", "未設定"},
        {{{"id", 1}, {"name", "Hanako"}}, {{"id", 2}, {"name", "Taro"}}, "Hanako", "Taro"},
    };
    std::int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updater);
        Json issue = make_issue(++id, T1);
        for (const auto& [key, value] :
             {std::pair{"updatedUser", c.updated_user}, std::pair{"assignee", c.assignee}}) {
            if (value == "absent")
                issue.erase(key);
            else
                issue[key] = value;
        }
        ASSERT_TRUE(db::save_issue_to_db("sp", "PROJ", issue));
        db::IssueRecord expected = test::make_record(id, T1);
        expected.space = "sp";
        expected.issueType = "バグ";
        expected.status = "未対応";
        expected.updater = c.updater;
        expected.assignee = c.assignee_name;
        EXPECT_EQ(unread_row(id), expected);
        EXPECT_EQ(db::issue_record_from_json(issue, "PROJ", "sp"), expected);
    }
}

TEST_F(LedgerTest, MalformedIssueIsRefusedNamingTheMemberAndWritesNothing) {
    // Issue 1 is filed and has since been read: any filing that got through would delete it.
    ASSERT_TRUE(db::save_issue_to_db("sp", "PROJ", make_issue(1, T1)));
    exec_sql("INSERT INTO issue_read_state VALUES (1, '2026-03-09T00:00:00Z')");
    const std::string before = dump_store();

    struct Case {
        const char* member;
        void (*spoil)(Json&);
        const char* target = "all";
    };
    const Case cases[] = {
        {"id", [](Json& i) { i.erase("id"); }},
        {"id", [](Json& i) { i["id"] = "1"; }},
        {"issueKey", [](Json& i) { i.erase("issueKey"); }},
        {"summary", [](Json& i) { i["summary"] = nullptr; }},
        {"updated", [](Json& i) { i.erase("updated"); }},
        {"updated", [](Json& i) { i["updated"] = 20260301; }},
        {"issueType", [](Json& i) { i.erase("issueType"); }},
        {"issueType.name", [](Json& i) { i["issueType"].erase("name"); }},
        {"status", [](Json& i) { i["status"] = "open"; }},
        {"status.name", [](Json& i) { i["status"]["name"] = 3; }},
        {"updatedUser.name", [](Json& i) { i["updatedUser"] = Json::object(); }},
        {"assignee", [](Json& i) { i["assignee"] = 7; }},
        {"assignee.id",
         [](Json& i) {
             i["assignee"] = {{"name", "Taro"}};
         },
         "assigned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Json issue = make_issue(1, T1);
        c.spoil(issue);
        const Error e = test::failure_of([&] { db::save_issue_to_db("sp", "PROJ", issue, c.target, 7); });
        EXPECT_EQ(e.category(), ErrorCategory::Store);
        EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.member + "\""), std::string::npos)
            << e.what();
        EXPECT_EQ(dump_store(), before);
    }
    EXPECT_THROW(db::save_issue_to_db("sp", "PROJ", Json::array()), Error);
}

TEST_F(LedgerTest, ListIsSortedByUpdatedText) {
    db::save_issue_to_db("sp", "PROJ", make_issue(2, T2));
    db::save_issue_to_db("sp", "PROJ", make_issue(1, T1));
    db::save_issue_to_db("sp", "PROJ", make_issue(3, T3));
    const auto ids = [](const std::vector<db::IssueRecord>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& r : rows)
            out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(db::get_unread_issues("updated_asc")), (std::vector<std::int64_t>{1, 2, 3}));
    for (const char* order : {"updated_desc", "UPDATED_ASC", "updated_asc ", "", "nonsense"}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(ids(db::get_unread_issues(order)), (std::vector<std::int64_t>{3, 2, 1}));
    }
    EXPECT_EQ(ids(db::get_unread_issues()), (std::vector<std::int64_t>{3, 2, 1}));
    // Unread records carry no pin members.
    const auto first = db::get_unread_issues().front();
    EXPECT_FALSE(first.memo || first.isPinned || first.pinnedAt);
}

TEST_F(LedgerTest, FilingAndMarkingReadOnTwoThreadsBothSucceed) {
    constexpr int N = 150;
    for (int i = 0; i < N; ++i)
        db::save_issue_to_db("sp", "PROJ", make_issue(1000 + i, T1));
    std::atomic<int> filed{0};
    std::thread pass([&] {
        for (int i = 0; i < N; ++i)
            if (db::save_issue_to_db("sp", "PROJ", make_issue(i, T1))) ++filed;
    });
    std::thread ui([&] {
        for (int i = 0; i < N; ++i)
            db::mark_issue_as_read(1000 + i, T1);
    });
    pass.join();
    ui.join();
    EXPECT_EQ(filed, N);
    EXPECT_EQ(db::get_unread_count(), N);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM unread_issues WHERE id >= 1000"), 0);
}

// Marking read on the UI thread while a pass files the same update: the pass's lookup of
// the read state and its write are one transaction holding the write lock, so the read
// state cannot land between them (where the pass would file an update already read).
TEST_F(LedgerTest, AReadStateCannotBeWrittenBetweenTheLookupAndTheFiling) {
    std::string refused = "(the hook never ran)";
    {
        test::LookupHookGuard hook([&](std::string_view operation) {
            if (operation == "save_issue_to_db")
                refused = test::write_from_another_connection(
                    "INSERT OR REPLACE INTO issue_read_state VALUES (1, '2026-03-01T10:00:00Z')");
        });
        EXPECT_TRUE(db::save_issue_to_db("sp", "PROJ", make_issue(1, T1)));
    }
    EXPECT_NE(refused.find("locked"), std::string::npos) << refused;
    // Had it got in, the store would now say "read" and "unread" for one update at once.
    EXPECT_FALSE(db::get_issue_read_state(1).has_value() && unread_row(1).has_value());

    // The UI thread's mark, which waited for the lock, then lands and takes the entry away.
    db::mark_issue_as_read(1, T1);
    EXPECT_FALSE(unread_row(1));
}

} // namespace
