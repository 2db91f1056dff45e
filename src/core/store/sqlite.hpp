#pragma once
// A thin RAII layer over SQLite: a connection, a prepared statement with bound parameters
// whose result columns are read by name, and a transaction that rolls back unless committed.
// Every failure is a kanvio::Error of category Store. Values from outside always go in as
// bound parameters, never into the SQL text.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kanvio::sqlite {

class Statement;

class Connection {
public:
    // Opens the file (SQLite creates it when missing) and sets how long a statement waits
    // for a lock held by another connection before it fails.
    // SQLite takes the name as UTF-8 on every system.
    explicit Connection(const std::filesystem::path& path,
                        std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements that take no parameters and return no rows of interest.
    void exec(const std::string& sql);
    Statement prepare(std::string_view sql);
    // True while a transaction is open (SQLite ends one by itself after some errors).
    bool in_transaction() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    sqlite3* handle() const { return _db; }

    [[noreturn]] void fail(int code, std::string_view context) const;

private:
    sqlite3* _db = nullptr;
};

class Statement {
public:
    Statement(Connection& conn, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::nullptr_t);
    template <class T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds the arguments to parameters 1, 2, ... in order.
    template <class... Args> Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row: true when one is ready, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    // The current row's columns, by name. An unknown name is an error.
    const std::vector<std::string>& column_names() const { return _names; }
    bool has_column(std::string_view name) const;
    bool is_null(std::string_view name) const;
    std::int64_t int64(std::string_view name) const; // null reads as 0
    std::string text(std::string_view name) const;   // null reads as ""
    std::optional<std::int64_t> opt_int64(std::string_view name) const;
    std::optional<std::string> opt_text(std::string_view name) const;

private:
    int index_of(std::string_view name) const;

    Connection* _conn;
    sqlite3_stmt* _stmt = nullptr;
    std::vector<std::string> _names;
};

enum class TxMode {
    Deferred,  // takes locks as statements need them: for reads
    Immediate, // takes the write lock at once (waiting for it), so nothing read can go stale
};

class Transaction {
public:
    Transaction(Connection& conn, TxMode mode);
    // Rolls back unless commit() succeeded; never throws.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& _conn;
    bool _open = false;
};

} // namespace kanvio::sqlite
