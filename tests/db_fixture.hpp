#pragma once
// Shared by the store's tests: a fresh home with an initialised store, a way to look at the
// file directly, and builders for the service's issue objects.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/base/error.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "core/store/sqlite.hpp"
#include "support/temp_home.hpp"
#include "support/zone_guard.hpp"

namespace kanvio::test {

// Every row of every table as text, in a fixed order: two equal dumps mean an unchanged store.
inline std::string dump_store() {
    sqlite::Connection conn(db_file_path());
    std::string out;
    for (const char* table :
         {"projects", "sync_status", "issue_read_state", "unread_issues", "pinned_issues"}) {
        auto st = conn.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (st.step()) {
            out += table;
            for (const auto& col : st.column_names())
                out += "|" + col + "=" + (st.is_null(col) ? std::string("NULL") : st.text(col));
            out += "\n";
        }
    }
    return out;
}

// The single integer that `sql` returns (a count, for example).
inline std::int64_t query_int(const std::string& sql) {
    sqlite::Connection conn(db_file_path());
    auto st = conn.prepare(sql);
    if (!st.step()) throw std::runtime_error("no row: " + sql);
    return st.int64(st.column_names().at(0));
}

inline void exec_sql(const std::string& sql) {
    sqlite::Connection conn(db_file_path());
    conn.exec(sql);
}

// Writes `sql` in a transaction of a connection of its own that does not wait for locks:
// the write another thread would make at that moment. Gives SQLite's refusal, or "" when
// the write went through.
inline std::string write_from_another_connection(const std::string& sql) {
    try {
        sqlite::Connection other(db_file_path(), std::chrono::milliseconds(0));
        other.exec("BEGIN IMMEDIATE; " + sql + "; COMMIT");
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

// Sets the store's lookup hook for the life of the object.
class LookupHookGuard {
public:
    explicit LookupHookGuard(db::LookupHook hook) { db::set_lookup_hook(std::move(hook)); }
    ~LookupHookGuard() { db::set_lookup_hook({}); }
    LookupHookGuard(const LookupHookGuard&) = delete;
    LookupHookGuard& operator=(const LookupHookGuard&) = delete;
};

// An issue object as the service sends it.
inline Json make_issue(std::int64_t id, const std::string& updated,
                       std::optional<std::int64_t> assignee_id = std::nullopt) {
    Json issue = {
        {"id", id},
        {"projectId", 1},
        {"issueKey", "PROJ-" + std::to_string(id)},
        {"summary", "Summary " + std::to_string(id)},
        {"issueType", {{"id", 1}, {"name", "バグ"}}},
        {"status", {{"id", 1}, {"name", "未対応"}}},
        {"updatedUser", {{"id", 7}, {"name", "Hanako"}}},
        {"assignee", nullptr},
        {"updated", updated},
    };
    if (assignee_id) issue["assignee"] = {{"id", *assignee_id}, {"name", "Taro"}};
    return issue;
}

// An issue record as the cards hold it.
inline db::IssueRecord make_record(std::int64_t id, const std::string& updated,
                                   const std::string& project_key = "PROJ") {
    db::IssueRecord r;
    r.id = id;
    r.issueKey = project_key + "-" + std::to_string(id);
    r.projectKey = project_key;
    r.space = "space1";
    r.summary = "Summary " + std::to_string(id);
    r.issueType = "タスク";
    r.status = "処理中";
    r.updater = "Hanako";
    r.assignee = "Taro";
    r.updated = updated;
    return r;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { db::init_db(); }

    TempHome _home;
};

} // namespace kanvio::test
