// What the main window's lists show, read in one go: both tab counts and the rows of the
// shown list, with the pin state and memo of each unread issue, through one connection in
// one read transaction, so a pass that writes meanwhile is seen wholly or not at all.
#include "core/store/db.hpp"
#include "core/store/db_conn.hpp"

namespace kanvio::db {

namespace {

std::int64_t count(sqlite::Connection& conn, const char* sql) {
    auto st = conn.prepare(sql);
    st.step();
    return st.int64("n");
}

} // namespace

ListRead read_list(ListKind kind, const std::string& sort_order, std::size_t limit) {
    const bool asc = sort_order == "updated_asc";
    // SQLite reads a negative LIMIT as none.
    const std::int64_t max_rows = limit > 0 ? static_cast<std::int64_t>(limit) : -1;
    return read_conn([&](sqlite::Connection& conn) {
        ListRead out;
        if (kind == ListKind::Unread) {
            // The pinned_issues row of an unread issue (a pin or a memo row) lends it its memo.
            auto st =
                conn.prepare(asc ? "SELECT u.*, p.id AS pin_row, p.memo AS pin_memo, p.isPinned AS pin_flag"
                                   " FROM unread_issues u LEFT JOIN pinned_issues p ON p.id = u.id"
                                   " ORDER BY u.updated ASC LIMIT ?"
                                 : "SELECT u.*, p.id AS pin_row, p.memo AS pin_memo, p.isPinned AS pin_flag"
                                   " FROM unread_issues u LEFT JOIN pinned_issues p ON p.id = u.id"
                                   " ORDER BY u.updated DESC LIMIT ?");
            st.bind_all(max_rows);
            while (st.step()) {
                ListRow row{issue_from_row(st), st.int64("pin_flag") == 1};
                if (!st.is_null("pin_row")) row.issue.memo = st.text("pin_memo");
                out.rows.push_back(std::move(row));
            }
            out.unread_count = limit > 0 ? count(conn, "SELECT COUNT(*) AS n FROM unread_issues")
                                         : static_cast<std::int64_t>(out.rows.size());
            out.pinned_count = count(conn, "SELECT COUNT(*) AS n FROM pinned_issues WHERE isPinned = 1");
        } else {
            auto st = conn.prepare(
                asc ? "SELECT * FROM pinned_issues WHERE isPinned = 1 ORDER BY updated ASC LIMIT ?"
                    : "SELECT * FROM pinned_issues WHERE isPinned = 1 ORDER BY updated DESC LIMIT ?");
            st.bind_all(max_rows);
            while (st.step())
                out.rows.push_back({issue_from_row(st), true});
            out.pinned_count = limit > 0
                                   ? count(conn, "SELECT COUNT(*) AS n FROM pinned_issues WHERE isPinned = 1")
                                   : static_cast<std::int64_t>(out.rows.size());
            out.unread_count = count(conn, "SELECT COUNT(*) AS n FROM unread_issues");
        }
        return out;
    });
}

void mark_issues_as_read(const std::vector<ReadMark>& marks) {
    if (marks.empty()) return;
    write_conn([&](sqlite::Connection& conn) {
        // A card shown before a pass filed a newer update must not swallow that update:
        // the unread row goes only when what was read is at least as new as it.
        auto state = conn.prepare("INSERT OR REPLACE INTO issue_read_state (id, lastViewedAt) VALUES (?, ?)");
        auto drop =
            conn.prepare("DELETE FROM unread_issues WHERE id = ? AND (updated IS NULL OR updated <= ?)");
        for (const ReadMark& m : marks) {
            state.bind_all(m.id, m.timestamp).run();
            state.reset();
            drop.bind_all(m.id, m.timestamp).run();
            drop.reset();
        }
    });
}

} // namespace kanvio::db
