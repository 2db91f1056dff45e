#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "db_fixture.hpp"
#include "support/errors.hpp"

namespace {

using namespace kanvio;
using db::ProjectRecord;
using test::dump_store;
using test::exec_sql;
using test::query_int;

Json project_json(const std::string& key, std::int64_t id, const std::string& target = "all") {
    return {
        {"id", id}, {"name", "Name " + key}, {"projectKey", key}, {"space", "sp"}, {"notifyTarget", target}};
}

using ProjectsTest = test::StoreTest;

TEST_F(ProjectsTest, SaveAddsDefaultDomainAndReplacesWholeRowKeepingInsertionOrder) {
    Json a = project_json("A", 1);
    db::save_project(a);
    EXPECT_EQ(a["domain"], PRIMARY_DOMAIN); // the caller's object gains it
    Json b = project_json("B", 2);
    b["domain"] = "backlog.com";
    db::save_project(b);
    EXPECT_EQ(b["domain"], "backlog.com");
    Json c = project_json("C", 3);
    db::save_project(c);

    // Same key again: every column is replaced and the row now counts as the newest.
    Json a2 = {{"projectKey", "A"},       {"id", 10},
               {"name", "新しい名前"},    {"space", "sp2"},
               {"domain", "backlog.com"}, {"notifyTarget", "notified"}};
    db::save_project(a2);
    EXPECT_EQ(db::get_all_projects(),
              (std::vector<ProjectRecord>{{"B", 2, "Name B", "sp", "backlog.com", "all"},
                                          {"C", 3, "Name C", "sp", PRIMARY_DOMAIN, "all"},
                                          {"A", 10, "新しい名前", "sp2", "backlog.com", "notified"}}));
}

TEST_F(ProjectsTest, BadMemberIsNamedAndNothingIsWritten) {
    Json existing = project_json("A", 1);
    db::save_project(existing);
    const std::string before = dump_store();

    struct Case {
        const char* member;
        Json value; // null: remove the member
    };
    const Case cases[] = {{"projectKey", nullptr},   {"id", nullptr}, {"name", nullptr}, {"space", nullptr},
                          {"notifyTarget", nullptr}, {"id", "1"},     {"id", 1.5},       {"projectKey", 7},
                          {"domain", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.value.dump());
        Json p = project_json("A", 99, "assigned");
        if (c.value.is_null() && std::string(c.member) != "domain")
            p.erase(c.member);
        else
            p[c.member] = c.value;
        const Error e = test::failure_of([&] { db::save_project(p); });
        EXPECT_EQ(e.category(), ErrorCategory::Store);
        EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.member + "\""), std::string::npos) << e.what();
        EXPECT_EQ(dump_store(), before);
    }
}

TEST_F(ProjectsTest, NotifyTargetUpdates) {
    for (const char* key : {"A", "B"}) {
        Json p = project_json(key, 1);
        db::save_project(p);
    }
    db::update_project_notify_target("B", "assigned");
    db::update_project_notify_target("NOPE", "notified"); // no row: no change, no error
    auto all = db::get_all_projects();
    EXPECT_EQ(all.at(0).notifyTarget, "all");
    EXPECT_EQ(all.at(1).notifyTarget, "assigned");
    EXPECT_EQ(all.size(), 2u);

    db::update_all_projects_notify_target("notified");
    for (const auto& p : db::get_all_projects())
        EXPECT_EQ(p.notifyTarget, "notified");
}

// Two projects with everything the store keeps about them.
class TwoProjects : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (const char* key : {"P", "Q"}) {
            Json p = project_json(key, key[0]);
            db::save_project(p);
            db::update_last_sync(key, std::string("2026-01-01T00:00:00+00:00 ") + key);
        }
        db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-02T00:00:00Z"));
        db::save_issue_to_db("sp", "Q", test::make_issue(2, "2026-01-02T00:00:00Z"));
        db::add_pinned_issue(test::make_record(3, "2026-01-02T00:00:00Z", "P"));
        db::update_pinned_issue_memo(3, "大事なメモ");
        db::update_pinned_issue_memo(4, "memo row", test::make_record(4, "2026-01-02T00:00:00Z", "P"));
        db::add_pinned_issue(test::make_record(5, "2026-01-02T00:00:00Z", "Q"));
        db::mark_issue_as_read(6, "2026-01-01T00:00:00Z");
        db::mark_issue_as_read(7, "2026-01-01T00:00:00Z");
    }
    static std::int64_t rows(const char* table, const char* key) {
        return query_int(std::string("SELECT COUNT(*) FROM ") + table + " WHERE projectKey = '" + key + "'");
    }
};

TEST_F(TwoProjects, DeleteProjectRemovesItsRowsEverywhereButReadStates) {
    db::delete_project("P");
    for (const char* table : {"projects", "sync_status", "unread_issues", "pinned_issues"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(rows(table, "P"), 0);
        EXPECT_GE(rows(table, "Q"), 1);
    }
    EXPECT_FALSE(db::get_last_sync("P"));
    EXPECT_EQ(db::get_last_sync("Q"), "2026-01-01T00:00:00+00:00 Q");
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM issue_read_state"), 2);
}

TEST_F(TwoProjects, ClearProjectsLeavesEverythingElse) {
    const std::string before = dump_store();
    db::clear_projects();
    EXPECT_TRUE(db::get_all_projects().empty());
    std::string expected;
    for (std::size_t pos = 0; pos < before.size();) {
        const std::size_t end = before.find('\n', pos) + 1;
        if (before.compare(pos, 9, "projects|") != 0) expected += before.substr(pos, end - pos);
        pos = end;
    }
    EXPECT_EQ(dump_store(), expected);

    Json again = project_json("P", 80);
    db::save_project(again);
    EXPECT_EQ(db::get_last_sync("P"), "2026-01-01T00:00:00+00:00 P");
}

TEST_F(ProjectsTest, SyncMarks) {
    EXPECT_EQ(db::get_last_sync("NEVER"), std::nullopt);
    db::update_last_sync("A", "2026-01-01T00:00:00+00:00");
    db::update_last_sync("A", "2026-01-01T00:05:00.250000+00:00");
    EXPECT_EQ(db::get_last_sync("A"), "2026-01-01T00:05:00.250000+00:00");
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sync_status"), 1);
}

TEST_F(ProjectsTest, MarkReadWritesStateAndRemovesTheUnreadEntryOnly) {
    EXPECT_EQ(db::get_issue_read_state(1), std::nullopt);
    db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-02T00:00:00Z"));
    db::add_pinned_issue(test::make_record(1, "2026-01-02T00:00:00Z", "P"));

    db::mark_issue_as_read(1, "2026-01-02T00:00:00Z");
    const auto state = db::get_issue_read_state(1);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->id, 1);
    EXPECT_EQ(state->lastViewedAt, "2026-01-02T00:00:00Z");
    EXPECT_EQ(db::get_unread_count(), 0);
    EXPECT_TRUE(db::get_pinned_issue(1)); // pins are not touched

    // The same update comes back: it stays read. A newer one is filed again.
    EXPECT_FALSE(db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-02T00:00:00Z")));
    EXPECT_EQ(db::get_unread_count(), 0);
    EXPECT_TRUE(db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-03T00:00:00Z")));
    EXPECT_EQ(db::get_unread_count(), 1);

    db::mark_issue_as_read(1, "2026-01-03T00:00:00Z");
    EXPECT_EQ(db::get_issue_read_state(1)->lastViewedAt, "2026-01-03T00:00:00Z");
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM issue_read_state"), 1);
}

TEST_F(ProjectsTest, MarkReadOfAnOlderUpdateKeepsTheNewerOne) {
    // The card showed update T1; meanwhile a pass filed T2.
    db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-02T00:00:00Z"));
    db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-03T00:00:00Z"));
    db::mark_issue_as_read(1, "2026-01-02T00:00:00Z");

    EXPECT_EQ(db::get_issue_read_state(1)->lastViewedAt, "2026-01-02T00:00:00Z");
    const auto unread = db::get_unread_issues();
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].updated, "2026-01-03T00:00:00Z");
    // Filing T2 again is not news: it was announced already.
    EXPECT_FALSE(db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-03T00:00:00Z")));
    EXPECT_EQ(db::get_unread_count(), 1);
}

TEST_F(ProjectsTest, CleanupUsesLocalThresholdComparedAsText) {
    test::ZoneGuard tz("JST-9");
    // Now is 2026-05-31 12:00 in Tokyo; thirty days back is "2026-05-01T12:00:00".
    const auto now =
        timeutil::TimePoint{std::chrono::sys_days{std::chrono::year{2026} / 5 / 31}} + std::chrono::hours{3};
    struct Case {
        std::int64_t id;
        const char* last_viewed_at;
        bool stays;
    };
    const Case cases[] = {
        {1, "2026-04-30T12:00:00Z", false}, // 31 days old
        {2, "2026-05-02T12:00:00Z", true},  // 29 days old
        {3, "2026-05-01T12:00:00", true},   // equal to the threshold
        {4, "2026-05-01T12:00:00Z", true},  // longer, so greater as text
        {5, "2026-05-01T11:59:59Z", false}, // would stay if the threshold were in UTC
        {6, "", false},                     // empty text sorts first
    };
    for (const auto& c : cases)
        db::mark_issue_as_read(c.id, c.last_viewed_at);
    db::cleanup_old_read_states(30, now);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_viewed_at);
        EXPECT_EQ(db::get_issue_read_state(c.id).has_value(), c.stays);
    }

    // The default threshold is thirty days before the real now.
    db::mark_issue_as_read(7, "2000-01-01T00:00:00Z");
    db::mark_issue_as_read(8, timeutil::utc_iso(timeutil::now()));
    db::cleanup_old_read_states();
    EXPECT_FALSE(db::get_issue_read_state(7));
    EXPECT_TRUE(db::get_issue_read_state(8));
}

TEST_F(ProjectsTest, CleanupKeepsReadStatesNewerThanTheOldestMarkOfAMonitoredProject) {
    test::ZoneGuard tz("UTC0");
    const auto now = timeutil::TimePoint{std::chrono::sys_days{std::chrono::year{2026} / 5 / 31}};
    const auto days_ago = [&](int d) { return now - std::chrono::days(d); };
    const auto service_text = [&](int d) { return timeutil::utc_iso(days_ago(d)).substr(0, 19) + "Z"; };
    for (const char* key : {"HELD", "FRESH", "NEVER"}) {
        Json p = {{"projectKey", key}, {"id", 1}, {"name", key}, {"space", "sp"}, {"notifyTarget", "all"}};
        db::save_project(p);
    }
    db::update_last_sync("HELD", timeutil::utc_iso(days_ago(40)));
    db::update_last_sync("FRESH", timeutil::utc_iso(days_ago(1)));
    db::update_last_sync("GONE", timeutil::utc_iso(days_ago(100))); // no longer monitored
    struct Case {
        std::int64_t id;
        int read_days_ago;
        bool stays;
    };
    const Case cases[] = {
        {1, 45, false}, // before every mark: goes
        {2, 35, true},  // old, but HELD lists it again
        {3, 31, true},
        {4, 10, true}, // young
    };
    for (const auto& c : cases)
        db::mark_issue_as_read(c.id, service_text(c.read_days_ago));
    db::cleanup_old_read_states(30, now);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read_days_ago);
        EXPECT_EQ(db::get_issue_read_state(c.id).has_value(), c.stays);
    }

    // Once the held mark moves on, the age rule alone decides again.
    db::update_last_sync("HELD", timeutil::utc_iso(now));
    db::cleanup_old_read_states(30, now);
    EXPECT_FALSE(db::get_issue_read_state(2));
    EXPECT_FALSE(db::get_issue_read_state(3));
    EXPECT_TRUE(db::get_issue_read_state(4));
}

TEST_F(ProjectsTest, WriterWaitsForAnotherConnectionsLock) {
    db::save_issue_to_db("sp", "P", test::make_issue(1, "2026-01-02T00:00:00Z"));
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        sqlite::Connection other(db_file_path());
        other.exec("BEGIN EXCLUSIVE");
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    while (!locked)
        std::this_thread::yield();
    // Without the busy wait this would fail at once with "database is locked".
    EXPECT_NO_THROW(db::mark_issue_as_read(1, "2026-01-02T00:00:00Z"));
    holder.join();
    EXPECT_EQ(db::get_unread_count(), 0);
}

} // namespace
