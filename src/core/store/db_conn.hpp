#pragma once
// Inside the store only: the connection scope every operation runs in, and the row mapping
// shared by the store's source files.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "core/store/sqlite.hpp"

namespace kanvio::db {

// One operation, one connection, one transaction: commit when `fn` returns (reads included),
// roll back and let the error through when it throws, and close the connection in every case
// so that nothing keeps the file locked between operations.
// Counts every connection get_conn opens (connections_opened).
void count_connection();

template <class Fn> auto get_conn(sqlite::TxMode mode, Fn&& fn) {
    count_connection();
    sqlite::Connection conn(db_file_path());
    sqlite::Transaction tx(conn, mode);
    if constexpr (std::is_void_v<std::invoke_result_t<Fn&, sqlite::Connection&>>) {
        fn(conn);
        tx.commit();
    } else {
        auto result = fn(conn);
        tx.commit();
        return result;
    }
}

// Reads operations and write operations; writers take the write lock before reading, so
// whatever they read is still true when they write.
template <class Fn> auto read_conn(Fn&& fn) {
    return get_conn(sqlite::TxMode::Deferred, std::forward<Fn>(fn));
}
template <class Fn> auto write_conn(Fn&& fn) {
    return get_conn(sqlite::TxMode::Immediate, std::forward<Fn>(fn));
}

// Runs the lookup hook (set_lookup_hook), if any, for `operation`.
void after_lookup(std::string_view operation);

// True when `projects` has the project's row (it is monitored), on the caller's connection.
bool project_row_exists(sqlite::Connection& conn, const std::string& project_key);

// The migration step of init_db, on its connection.
void _migrate(sqlite::Connection& conn);

// Members of a JSON object the store reads. A missing or mistyped one throws Error(Store)
// naming the member by its path, for example: issue member "status.name" is missing.
[[noreturn]] void bad_member(std::string_view subject, const std::string& path, const char* problem);
const Json& json_member(std::string_view subject, const Json& obj, const char* key, const std::string& path);
std::string json_text(std::string_view subject, const Json& obj, const char* key, const std::string& path);
std::int64_t json_int64(std::string_view subject, const Json& obj, const char* key, const std::string& path);

// The current row as a record: every column the row has, by name; the others stay empty.
IssueRecord issue_from_row(const sqlite::Statement& row);
// Every remaining row of `st` as a record.
std::vector<IssueRecord> all_rows(sqlite::Statement& st);

} // namespace kanvio::db
