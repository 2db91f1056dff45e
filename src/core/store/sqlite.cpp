#include "core/store/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

#include "core/base/error.hpp"
#include "core/base/path_text.hpp"

namespace kanvio::sqlite {

namespace {

[[noreturn]] void fail_raw(sqlite3* db, int code, std::string_view context) {
    std::string text = "SQLite error ";
    text += std::to_string(code);
    text += " (";
    text += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    text += ")";
    if (!context.empty()) {
        text += " in: ";
        text += context;
    }
    throw Error(ErrorCategory::Store, text);
}

} // namespace

Connection::Connection(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    const std::string name = utf8_text(path);
    const int rc = sqlite3_open_v2(name.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = "cannot open " + name + ": ";
        text += _db != nullptr ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(_db);
        _db = nullptr;
        throw Error(ErrorCategory::Store, text);
    }
    sqlite3_extended_result_codes(_db, 1);
    sqlite3_busy_timeout(_db, static_cast<int>(busy_timeout.count()));
}

Connection::~Connection() {
    sqlite3_close_v2(_db);
}

void Connection::fail(int code, std::string_view context) const {
    fail_raw(_db, code, context);
}

void Connection::exec(const std::string& sql) {
    const int rc = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, sql);
}

Statement Connection::prepare(std::string_view sql) {
    return Statement(*this, sql);
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(_db) == 0;
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(_db);
}

Statement::Statement(Connection& conn, std::string_view sql) : _conn(&conn) {
    const int rc =
        sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &_stmt, nullptr);
    if (rc != SQLITE_OK) conn.fail(rc, sql);
    const int n = sqlite3_column_count(_stmt);
    _names.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        _names.emplace_back(sqlite3_column_name(_stmt, i));
}

Statement::~Statement() {
    sqlite3_finalize(_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : _conn(other._conn), _stmt(std::exchange(other._stmt, nullptr)), _names(std::move(other._names)) {}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(_stmt, index, value);
    if (rc != SQLITE_OK) _conn->fail(rc, sqlite3_sql(_stmt));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    const int rc =
        sqlite3_bind_text64(_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) _conn->fail(rc, sqlite3_sql(_stmt));
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    const int rc = sqlite3_bind_null(_stmt, index);
    if (rc != SQLITE_OK) _conn->fail(rc, sqlite3_sql(_stmt));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    _conn->fail(rc, sqlite3_sql(_stmt));
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

int Statement::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < _names.size(); ++i)
        if (_names[i] == name) return static_cast<int>(i);
    throw Error(ErrorCategory::Store, "no column named " + std::string(name) + " in: " + sqlite3_sql(_stmt));
}

bool Statement::has_column(std::string_view name) const {
    for (const auto& n : _names)
        if (n == name) return true;
    return false;
}

bool Statement::is_null(std::string_view name) const {
    return sqlite3_column_type(_stmt, index_of(name)) == SQLITE_NULL;
}

std::int64_t Statement::int64(std::string_view name) const {
    return sqlite3_column_int64(_stmt, index_of(name));
}

std::string Statement::text(std::string_view name) const {
    const int i = index_of(name);
    const auto* p = sqlite3_column_text(_stmt, i);
    if (p == nullptr) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(_stmt, i))};
}

std::optional<std::int64_t> Statement::opt_int64(std::string_view name) const {
    if (is_null(name)) return std::nullopt;
    return int64(name);
}

std::optional<std::string> Statement::opt_text(std::string_view name) const {
    if (is_null(name)) return std::nullopt;
    return text(name);
}

Transaction::Transaction(Connection& conn, TxMode mode) : _conn(conn) {
    _conn.exec(mode == TxMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    _open = true;
}

Transaction::~Transaction() {
    // SQLite may already have rolled back by itself (after a full disk, for example).
    if (_open && _conn.in_transaction()) sqlite3_exec(_conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    _conn.exec("COMMIT");
    _open = false;
}

} // namespace kanvio::sqlite
