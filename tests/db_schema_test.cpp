#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "db_fixture.hpp"

namespace {

using namespace kanvio;
using test::dump_store;
using test::exec_sql;
using test::query_int;

// PRAGMA table_info as "name TYPE default pk" lines.
std::vector<std::string> columns(const std::string& table) {
    sqlite::Connection conn(db_file_path());
    auto st = conn.prepare("PRAGMA table_info(" + table + ")");
    std::vector<std::string> out;
    while (st.step())
        out.push_back(st.text("name") + " " + st.text("type") + " " +
                      (st.is_null("dflt_value") ? std::string("-") : st.text("dflt_value")) +
                      (st.int64("pk") != 0 ? " key" : "") + (st.int64("notnull") != 0 ? " notnull" : ""));
    return out;
}

std::string schema_text() {
    sqlite::Connection conn(db_file_path());
    auto st = conn.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    std::string out;
    while (st.step())
        out += st.text("type") + " " + st.text("name") + " " + st.text("sql") + "\n";
    return out;
}

const std::string DOMAIN_DEFAULT = std::string("'") + PRIMARY_DOMAIN + "'";

TEST(Schema, FreshHomeGetsTheFiveTablesExactly) {
    test::TempHome home;
    db::init_db();
    EXPECT_TRUE(std::filesystem::exists(home.config_dir() / "velmora.db"));

    sqlite::Connection conn(db_file_path());
    auto st = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
    std::vector<std::string> tables;
    while (st.step())
        tables.push_back(st.text("name"));
    EXPECT_EQ(tables,
              (std::vector<std::string>{"projects", "unread_issues", "issue_read_state", "sync_status",
                                        "pinned_issues", "seen_issues", "put_aside_issues"}));
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('index', 'trigger', 'view')"
                        " AND name NOT LIKE 'sqlite_autoindex_%'"),
              0);

    EXPECT_EQ(columns("projects"), (std::vector<std::string>{
                                       "projectKey TEXT - key", "id INTEGER -", "name TEXT -", "space TEXT -",
                                       "domain TEXT " + DOMAIN_DEFAULT, "notifyTarget TEXT 'all'"}));
    EXPECT_EQ(
        columns("unread_issues"),
        (std::vector<std::string>{"id INTEGER - key", "issueKey TEXT -", "projectKey TEXT -", "space TEXT -",
                                  "summary TEXT -", "issueType TEXT -", "status TEXT -", "updater TEXT -",
                                  "assignee TEXT -", "updated TEXT -", "oldestUnreadCommentId INTEGER -"}));
    EXPECT_EQ(columns("issue_read_state"),
              (std::vector<std::string>{"id INTEGER - key", "lastViewedAt TEXT -"}));
    EXPECT_EQ(columns("sync_status"),
              (std::vector<std::string>{"projectKey TEXT - key", "lastSynced TEXT -"}));
    EXPECT_EQ(columns("pinned_issues"),
              (std::vector<std::string>{"id INTEGER - key", "issueKey TEXT -", "projectKey TEXT -",
                                        "space TEXT -", "summary TEXT -", "issueType TEXT -", "status TEXT -",
                                        "updater TEXT -", "assignee TEXT -", "updated TEXT -", "memo TEXT ''",
                                        "isPinned INTEGER 1", "pinnedAt TEXT -"}));

    // `id INTEGER PRIMARY KEY` is the row id itself: one row per issue id.
    exec_sql("INSERT INTO pinned_issues (id, issueKey) VALUES (5, 'A-5')");
    EXPECT_EQ(query_int("SELECT rowid FROM pinned_issues WHERE id = 5"), 5);
    EXPECT_EQ(query_int("SELECT isPinned FROM pinned_issues WHERE id = 5"), 1);
}

TEST(Schema, SecondInitChangesNothing) {
    test::TempHome home;
    db::init_db();
    Json project = {{"projectKey", "P"}, {"id", 1}, {"name", "n"}, {"space", "s"}, {"notifyTarget", "all"}};
    db::save_project(project);
    db::save_issue_to_db("s", "P", test::make_issue(1, "2026-01-01T00:00:00Z"));
    db::update_pinned_issue_memo(1, "memo", test::make_record(1, "2026-01-01T00:00:00Z", "P"));
    const std::string schema = schema_text();
    const std::string rows = dump_store();

    db::init_db();
    EXPECT_EQ(schema_text(), schema);
    EXPECT_EQ(dump_store(), rows);
}

TEST(Schema, OldProjectsTableGainsDomainAndKeepsItsRows) {
    test::TempHome home;
    exec_sql("CREATE TABLE projects (projectKey TEXT PRIMARY KEY, id INTEGER, name TEXT, space TEXT,"
             " notifyTarget TEXT DEFAULT 'all');"
             "INSERT INTO projects VALUES ('OLD', 3, '旧', 'sp', 'assigned');"
             "CREATE TABLE pinned_issues (id INTEGER PRIMARY KEY, issueKey TEXT, projectKey TEXT, space TEXT,"
             " summary TEXT, issueType TEXT, status TEXT, updater TEXT, assignee TEXT, updated TEXT,"
             " memo TEXT DEFAULT '', isPinned INTEGER DEFAULT 1, pinnedAt TEXT);"
             "INSERT INTO pinned_issues (id, issueKey, projectKey, memo, isPinned)"
             " VALUES (9, 'OLD-9', 'OLD', 'keep me', 0);");

    db::init_db();
    const auto projects = db::get_all_projects();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0], (db::ProjectRecord{"OLD", 3, "旧", "sp", PRIMARY_DOMAIN, "assigned"}));
    EXPECT_EQ(columns("projects").back(), "domain TEXT " + DOMAIN_DEFAULT);
    const auto memo_row = db::get_pinned_issue(9);
    ASSERT_TRUE(memo_row);
    EXPECT_EQ(memo_row->memo, "keep me");
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 7);

    // Migrated once: a later start finds the column and leaves the table alone.
    const std::string schema = schema_text();
    db::init_db();
    EXPECT_EQ(schema_text(), schema);
}

// Nothing is locked once an operation has returned, whether it committed or failed.
void expect_file_unlocked() {
    sqlite::Connection other(db_file_path(), std::chrono::milliseconds(0));
    EXPECT_NO_THROW(other.exec("BEGIN EXCLUSIVE; COMMIT;"));
}

class StoreFailure : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Json project = {
            {"projectKey", "P"}, {"id", 1}, {"name", "n"}, {"space", "s"}, {"notifyTarget", "all"}};
        db::save_project(project);
        db::update_last_sync("P", "2026-01-01T00:00:00+00:00");
        db::save_issue_to_db("s", "P", test::make_issue(1, "2026-01-02T00:00:00Z"));
        db::add_pinned_issue(test::make_record(2, "2026-01-02T00:00:00Z", "P"));
    }
};

TEST_F(StoreFailure, SqliteErrorHalfWayRollsBackEveryStatement) {
    // delete_project removes the project row first; the second deletion then fails.
    exec_sql(
        "CREATE TRIGGER fail_sync BEFORE DELETE ON sync_status BEGIN SELECT RAISE(ABORT, 'forced'); END;");
    const std::string before = dump_store();
    try {
        db::delete_project("P");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), ErrorCategory::Store);
        EXPECT_NE(std::string(e.what()).find("forced"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dump_store(), before);
    expect_file_unlocked();

    exec_sql("DROP TRIGGER fail_sync");
    db::delete_project("P");
    EXPECT_TRUE(db::get_all_projects().empty());
    expect_file_unlocked();
}

TEST_F(StoreFailure, MarkReadFailingAfterItsFirstWriteKeepsNoReadState) {
    // The read state is written first; deleting the unread row then fails.
    exec_sql("CREATE TRIGGER fail_unread BEFORE DELETE ON unread_issues BEGIN SELECT RAISE(ABORT, 'forced'); "
             "END;");
    const std::string before = dump_store();
    EXPECT_THROW(db::mark_issue_as_read(1, "2026-01-02T00:00:00Z"), Error);
    EXPECT_EQ(dump_store(), before);
    EXPECT_FALSE(db::get_issue_read_state(1));
    expect_file_unlocked();
}

TEST(StoreFile, UnreadableFileIsAStoreError) {
    test::TempHome home;
    test::write_file(home.config_dir() / "velmora.db", std::string(4096, 'x'));
    try {
        db::init_db();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), ErrorCategory::Store);
    }
}

} // namespace
