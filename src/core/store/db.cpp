// The store's schema, its one migration, and the mapping between issue objects, rows and records.
#include <atomic>
#include <limits>
#include <mutex>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/store/db.hpp"
#include "core/store/db_conn.hpp"

namespace kanvio::db {

namespace {

// A text as an SQL literal. Only ever used for the build's own domain setting.
std::string sql_literal(std::string_view s) {
    // Doubling the quote is SQL's own escape: a'b becomes 'a''b'.
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string schema_sql() {
    // The domain is written into the text because SQLite takes no bound parameter in a column's
    // DEFAULT.
    const std::string domain_default = "DEFAULT " + sql_literal(PRIMARY_DOMAIN);
    // IF NOT EXISTS lets this run again on a store that has the tables, leaving them as they are.
    // A column added here therefore reaches new stores only; existing ones need a step in _migrate
    // as well.
    return "CREATE TABLE IF NOT EXISTS projects ("
           " projectKey TEXT PRIMARY KEY, id INTEGER, name TEXT, space TEXT,"
           " domain TEXT " +
           domain_default +
           ", notifyTarget TEXT DEFAULT 'all');"
           "CREATE TABLE IF NOT EXISTS unread_issues ("
           " id INTEGER PRIMARY KEY, issueKey TEXT, projectKey TEXT, space TEXT, summary TEXT,"
           " issueType TEXT, status TEXT, updater TEXT, assignee TEXT, updated TEXT,"
           " oldestUnreadCommentId INTEGER);"
           "CREATE TABLE IF NOT EXISTS issue_read_state ("
           " id INTEGER PRIMARY KEY, lastViewedAt TEXT);"
           "CREATE TABLE IF NOT EXISTS sync_status ("
           " projectKey TEXT PRIMARY KEY, lastSynced TEXT);"
           "CREATE TABLE IF NOT EXISTS pinned_issues ("
           " id INTEGER PRIMARY KEY, issueKey TEXT, projectKey TEXT, space TEXT, summary TEXT,"
           " issueType TEXT, status TEXT, updater TEXT, assignee TEXT, updated TEXT,"
           " memo TEXT DEFAULT '', isPinned INTEGER DEFAULT 1, pinnedAt TEXT);"
           // What the passes filed of each issue: the update and the newest comment counted.
           "CREATE TABLE IF NOT EXISTS seen_issues ("
           " id INTEGER PRIMARY KEY, projectKey TEXT, updated TEXT, newestCommentId INTEGER,"
           " seenAt TEXT);"
           // Changed issues whose comments could not be read yet, retried on their own.
           "CREATE TABLE IF NOT EXISTS put_aside_issues ("
           " id INTEGER PRIMARY KEY, space TEXT, projectKey TEXT, issue TEXT, updated TEXT,"
           " since TEXT, firstFailedAt TEXT, failures INTEGER, nextTryAt TEXT, reason TEXT);";
}

// The `name` of a nested object such as `status`; `fallback` (if any) stands for an
// object that is absent or null.
std::string nested_name(const Json& issue, const char* key, const char* fallback) {
    // A null `fallback` makes the object required: absent reports "is missing", while a JSON null
    // reports "is not an object". Even with a fallback, an object that is present must have a text
    // `name`.
    const auto it = issue.find(key);
    if (fallback != nullptr && (it == issue.end() || it->is_null())) return fallback;
    if (it == issue.end()) bad_member("issue", key, "is missing");
    if (!it->is_object()) bad_member("issue", key, "is not an object");
    return json_text("issue", *it, "name", std::string(key) + ".name");
}

// Guards g_lookup_hook only; the connection counter is atomic and needs no lock.
std::mutex g_hook_mutex;
LookupHook g_lookup_hook;
std::atomic<std::uint64_t> g_connections{0};

} // namespace

void count_connection() {
    // Relaxed order is enough because the number stands alone and no other data is published
    // through it.
    g_connections.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t connections_opened() {
    return g_connections.load(std::memory_order_relaxed);
}

void set_lookup_hook(LookupHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_lookup_hook = std::move(hook);
}

// The hook is copied under the lock and called after its release, so a hook may itself call
// set_lookup_hook without a deadlock. The price is that a replaced hook can still be running, or
// about to run, when set_lookup_hook returns; whatever it captures must live long enough.
void after_lookup(std::string_view operation) {
    LookupHook hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_lookup_hook;
    }
    if (hook) hook(operation);
}

// Must not return: json_member dereferences its iterator right after the check that calls this.
void bad_member(std::string_view subject, const std::string& path, const char* problem) {
    throw Error(ErrorCategory::Store, std::string(subject) + " member \"" + path + "\" " + problem);
}

// `key` is what gets looked up, `path` only names it in the error, as with "name" and
// "status.name". The result refers into `obj`, so it must not outlive it.
const Json& json_member(std::string_view subject, const Json& obj, const char* key, const std::string& path) {
    const auto it = obj.find(key);
    if (it == obj.end()) bad_member(subject, path, "is missing");
    return *it;
}

std::string json_text(std::string_view subject, const Json& obj, const char* key, const std::string& path) {
    const Json& v = json_member(subject, obj, key, path);
    if (!v.is_string()) bad_member(subject, path, "is not a text");
    return v.get<std::string>();
}

std::int64_t json_int64(std::string_view subject, const Json& obj, const char* key, const std::string& path) {
    const Json& v = json_member(subject, obj, key, path);
    if (!v.is_number_integer()) bad_member(subject, path, "is not an integer");
    // JSON integers may be held as unsigned. 9223372036854775808 would turn negative in the
    // conversion below, so it is refused before that.
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        bad_member(subject, path, "is out of range");
    return v.get<std::int64_t>();
}

// The project key and space come from the caller, not from the object. The first unsuitable member
// throws, so no half-filled record gets out. The unread comment and the pin's fields keep the
// record's defaults.
IssueRecord issue_record_from_json(const Json& issue, const std::string& project_key,
                                   const std::string& space) {
    if (!issue.is_object()) throw Error(ErrorCategory::Store, "the issue is not an object");
    IssueRecord r;
    r.id = json_int64("issue", issue, "id", "id");
    r.issueKey = json_text("issue", issue, "issueKey", "issueKey");
    r.projectKey = project_key;
    r.space = space;
    r.summary = json_text("issue", issue, "summary", "summary");
    r.issueType = nested_name(issue, "issueType", nullptr);
    r.status = nested_name(issue, "status", nullptr);
    // Updater and assignee may be absent or null and become empty texts, which unread_export
    // replaces with its own wording; type and status above are required.
    r.updater = nested_name(issue, "updatedUser", "");
    r.assignee = nested_name(issue, "assignee", "");
    r.updated = json_text("issue", issue, "updated", "updated");
    return r;
}

// Reads the row the statement stands on, from unread_issues or pinned_issues alike. The columns
// both tables share are read without a check, so a query has to select all of them; those that
// only one table has are looked for first.
IssueRecord issue_from_row(const sqlite::Statement& row) {
    IssueRecord r;
    r.id = row.int64("id");
    r.issueKey = row.text("issueKey");
    r.projectKey = row.text("projectKey");
    r.space = row.text("space");
    r.summary = row.text("summary");
    r.issueType = row.text("issueType");
    r.status = row.text("status");
    r.updater = row.text("updater");
    r.assignee = row.text("assignee");
    r.updated = row.text("updated");
    if (row.has_column("oldestUnreadCommentId"))
        r.oldestUnreadCommentId = row.opt_int64("oldestUnreadCommentId");
    if (row.has_column("memo")) r.memo = row.opt_text("memo");
    if (row.has_column("isPinned")) {
        // A NULL leaves the record's default in place.
        if (const auto v = row.opt_int64("isPinned")) r.isPinned = static_cast<int>(*v);
    }
    if (row.has_column("pinnedAt")) r.pinnedAt = row.opt_text("pinnedAt");
    return r;
}

// Runs the statement to its end and keeps the query's order; no rows give an empty list.
std::vector<IssueRecord> all_rows(sqlite::Statement& st) {
    std::vector<IssueRecord> out;
    while (st.step())
        out.push_back(issue_from_row(st));
    return out;
}

// Looks for the column first because SQLite's ADD COLUMN fails on one that exists; that also makes
// a second run harmless. Rows already stored read the default as their domain.
void _migrate(sqlite::Connection& conn) {
    bool has_domain = false;
    auto info = conn.prepare("PRAGMA table_info(projects)");
    while (info.step())
        if (info.text("name") == "domain") has_domain = true;
    if (!has_domain)
        conn.exec("ALTER TABLE projects ADD COLUMN domain TEXT DEFAULT " + sql_literal(PRIMARY_DOMAIN));
}

void init_db() {
    write_conn([](sqlite::Connection& conn) {
        // The tables come first: on a new store _migrate then finds `domain` already there. The
        // other way round, it would try to alter a table that does not exist yet.
        conn.exec(schema_sql());
        _migrate(conn);
    });
}

} // namespace kanvio::db
