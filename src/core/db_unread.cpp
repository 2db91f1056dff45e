// The unread ledger: which updates the user has not read yet.
#include <algorithm>

#include "core/db.hpp"
#include "core/db_conn.hpp"

namespace kanvio::db {

std::vector<IssueRecord> get_unread_issues(const std::string& sort_order) {
    return read_conn([&](sqlite::Connection& conn) {
        auto st =
            conn.prepare(sort_order == "updated_asc" ? "SELECT * FROM unread_issues ORDER BY updated ASC"
                                                     : "SELECT * FROM unread_issues ORDER BY updated DESC");
        return all_rows(st);
    });
}

namespace {

// The one body of both ways to file: `monitored_only` first checks, in the transaction, that
// the project still has its row (a project removed while its turn ran files nothing).
std::optional<bool> file_issue(const std::string& space, const std::string& project_key, const Json& issue,
                               const std::string& notify_target, std::optional<std::int64_t> my_user_id,
                               bool is_notified, std::optional<std::int64_t> oldest_unread_comment_id,
                               bool monitored_only) {
    // Everything is read from the issue first, so a malformed one writes nothing.
    const IssueRecord rec = issue_record_from_json(issue, project_key, space);
    std::optional<std::int64_t> assignee_id;
    if (notify_target == "assigned") {
        const auto it = issue.find("assignee");
        if (it != issue.end() && !it->is_null()) assignee_id = json_int64("issue", *it, "id", "assignee.id");
    }

    // One write transaction from the read-state lookup to the write: a mark-as-read made on
    // another thread lands either wholly before this (and is seen) or wholly after (and
    // deletes what this files).
    return write_conn([&](sqlite::Connection& conn) -> std::optional<bool> {
        if (monitored_only && !project_row_exists(conn, project_key)) return std::nullopt;
        bool unread = true;
        {
            auto st = conn.prepare("SELECT lastViewedAt FROM issue_read_state WHERE id = ?");
            st.bind_all(rec.id);
            if (st.step()) {
                const auto seen = st.opt_text("lastViewedAt");
                unread = !seen || seen->empty() || rec.updated > *seen;
            }
        }
        after_lookup("save_issue_to_db");
        if (!unread) {
            conn.prepare("DELETE FROM unread_issues WHERE id = ?").bind_all(rec.id).run();
            return false;
        }

        // Filtered out: an entry filed earlier stays exactly as it was.
        if (notify_target == "assigned" && (!my_user_id || !assignee_id || *assignee_id != *my_user_id))
            return false;
        if (notify_target == "notified" && !is_notified) return false;

        bool is_new = true;
        std::optional<std::int64_t> anchor = oldest_unread_comment_id;
        {
            auto st = conn.prepare("SELECT updated, oldestUnreadCommentId FROM unread_issues WHERE id = ?");
            st.bind_all(rec.id);
            if (st.step()) {
                is_new = st.opt_text("updated") != rec.updated;
                // Still unread: the oldest unread comment is where reading starts, so a later
                // filing (one whose mark was held, say) never moves the anchor forward.
                const auto stored = st.opt_int64("oldestUnreadCommentId");
                if (stored && anchor) anchor = std::min(*stored, *anchor);
            }
        }
        conn.prepare("INSERT OR REPLACE INTO unread_issues (id, issueKey, projectKey, space, summary,"
                     " issueType, status, updater, assignee, updated, oldestUnreadCommentId)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind_all(rec.id, rec.issueKey, rec.projectKey, rec.space, rec.summary, rec.issueType, rec.status,
                      rec.updater, rec.assignee, rec.updated, anchor)
            .run();
        return is_new;
    });
}

} // namespace

bool save_issue_to_db(const std::string& space, const std::string& project_key, const Json& issue,
                      const std::string& notify_target, std::optional<std::int64_t> my_user_id,
                      bool is_notified, std::optional<std::int64_t> oldest_unread_comment_id) {
    return *file_issue(space, project_key, issue, notify_target, my_user_id, is_notified,
                       oldest_unread_comment_id, false);
}

std::optional<bool> save_issue_if_monitored(const std::string& space, const std::string& project_key,
                                            const Json& issue, const std::string& notify_target,
                                            std::optional<std::int64_t> my_user_id, bool is_notified,
                                            std::optional<std::int64_t> oldest_unread_comment_id) {
    return file_issue(space, project_key, issue, notify_target, my_user_id, is_notified,
                      oldest_unread_comment_id, true);
}

bool holds_update(std::int64_t issue_id, const std::string& updated) {
    return read_conn([&](sqlite::Connection& conn) {
        {
            auto st = conn.prepare("SELECT updated FROM unread_issues WHERE id = ?");
            st.bind_all(issue_id);
            if (st.step() && st.opt_text("updated") == updated) return true;
        }
        // The same test as filing makes: read when the update is not after the read time.
        auto st = conn.prepare("SELECT lastViewedAt FROM issue_read_state WHERE id = ?");
        st.bind_all(issue_id);
        if (!st.step()) return false;
        const auto seen = st.opt_text("lastViewedAt");
        return seen && !seen->empty() && !(updated > *seen);
    });
}

} // namespace kanvio::db
