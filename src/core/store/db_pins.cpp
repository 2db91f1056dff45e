// Pins and memos: one row of `pinned_issues` per issue, either a pin (isPinned 1) or a memo
// row (isPinned 0) that exists only to keep the user's memo.
#include "core/base/timeutil.hpp"
#include "core/store/db.hpp"
#include "core/store/db_conn.hpp"

namespace kanvio::db {

namespace {

// The next code point of UTF-8 text, or nothing when the bytes are not valid UTF-8.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += len;
    return cp;
}

// Unicode's White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

bool is_blank_memo(const std::string& memo) {
    for (std::size_t i = 0; i < memo.size();) {
        const auto cp = next_code_point(memo, i);
        // Bytes that are not text are something the user kept, never blank.
        if (!cp || !is_white_space(*cp)) return false;
    }
    return true;
}

std::vector<IssueRecord> get_pinned_issues(const std::string& sort_order) {
    return read_conn([&](sqlite::Connection& conn) {
        auto st = conn.prepare(sort_order == "updated_asc"
                                   ? "SELECT * FROM pinned_issues WHERE isPinned = 1 ORDER BY updated ASC"
                                   : "SELECT * FROM pinned_issues WHERE isPinned = 1 ORDER BY updated DESC");
        return all_rows(st);
    });
}

std::optional<IssueRecord> get_pinned_issue(std::int64_t issue_id) {
    return read_conn([&](sqlite::Connection& conn) -> std::optional<IssueRecord> {
        auto st = conn.prepare("SELECT * FROM pinned_issues WHERE id = ?");
        st.bind_all(issue_id);
        if (!st.step()) return std::nullopt;
        return issue_from_row(st);
    });
}

std::vector<IssueRecord> get_all_memo_issues() {
    return read_conn([](sqlite::Connection& conn) {
        auto st = conn.prepare("SELECT * FROM pinned_issues");
        return all_rows(st);
    });
}

// The lookup and the write of each operation below share one write transaction, so a memo
// saved on one thread while another pins the same issue cannot be lost between them.

void add_pinned_issue(const IssueRecord& issue_data) {
    write_conn([&](sqlite::Connection& conn) {
        std::optional<std::string> memo;
        std::optional<std::string> pinned_at;
        auto st = conn.prepare("SELECT memo, pinnedAt FROM pinned_issues WHERE id = ?");
        st.bind_all(issue_data.id);
        if (st.step()) {
            // An existing pin or memo row keeps its memo and first pin time.
            memo = st.opt_text("memo");
            pinned_at = st.opt_text("pinnedAt");
        } else {
            memo = issue_data.memo.value_or("");
            pinned_at = issue_data.pinnedAt && !issue_data.pinnedAt->empty()
                            ? *issue_data.pinnedAt
                            : timeutil::local_iso(timeutil::now());
        }
        after_lookup("add_pinned_issue");
        const IssueRecord& r = issue_data;
        conn.prepare("INSERT OR REPLACE INTO pinned_issues (id, issueKey, projectKey, space, summary,"
                     " issueType, status, updater, assignee, updated, memo, isPinned, pinnedAt)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)")
            .bind_all(r.id, r.issueKey, r.projectKey, r.space, r.summary, r.issueType, r.status, r.updater,
                      r.assignee, r.updated, memo, pinned_at)
            .run();
    });
}

void remove_pinned_issue(std::int64_t issue_id) {
    write_conn([&](sqlite::Connection& conn) {
        auto st = conn.prepare("SELECT memo FROM pinned_issues WHERE id = ?");
        st.bind_all(issue_id);
        const bool keep = st.step() && !st.is_null("memo") && !is_blank_memo(st.text("memo"));
        after_lookup("remove_pinned_issue");
        conn.prepare(keep ? "UPDATE pinned_issues SET isPinned = 0 WHERE id = ?"
                          : "DELETE FROM pinned_issues WHERE id = ?")
            .bind_all(issue_id)
            .run();
    });
}

void update_pinned_issue_memo(std::int64_t issue_id, const std::string& memo,
                              const std::optional<IssueRecord>& issue_data) {
    write_conn([&](sqlite::Connection& conn) {
        auto st = conn.prepare("SELECT id FROM pinned_issues WHERE id = ?");
        st.bind_all(issue_id);
        const bool exists = st.step();
        after_lookup("update_pinned_issue_memo");
        if (exists) {
            conn.prepare("UPDATE pinned_issues SET memo = ? WHERE id = ?").bind_all(memo, issue_id).run();
            return;
        }
        if (!issue_data || *issue_data == IssueRecord{}) return;
        // The row is the one asked for, whatever id the record carries.
        const IssueRecord& r = *issue_data;
        conn.prepare("INSERT INTO pinned_issues (id, issueKey, projectKey, space, summary, issueType,"
                     " status, updater, assignee, updated, memo, isPinned, pinnedAt)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)")
            .bind_all(issue_id, r.issueKey, r.projectKey, r.space, r.summary, r.issueType, r.status,
                      r.updater, r.assignee, r.updated, memo, timeutil::local_iso(timeutil::now()))
            .run();
    });
}

} // namespace kanvio::db
