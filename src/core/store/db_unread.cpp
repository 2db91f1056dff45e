// The unread ledger: which updates the user has not read yet.
#include <algorithm>

#include "core/store/db.hpp"
#include "core/store/db_conn.hpp"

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

// What the passes filed of an issue, on the caller's write transaction: the update, and the
// newest comment counted so far (a filing that counted none keeps the one before).
void record_seen(sqlite::Connection& conn, const IssueRecord& rec, const Filing& f) {
    // An update still in its second is not settled: the next listing looks at it again.
    const std::optional<std::string> updated =
        f.update_settled ? std::optional<std::string>(rec.updated) : std::nullopt;
    conn.prepare("INSERT INTO seen_issues (id, projectKey, updated, newestCommentId, seenAt)"
                 " VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET projectKey = excluded.projectKey,"
                 " updated = excluded.updated, seenAt = excluded.seenAt,"
                 " newestCommentId = CASE WHEN excluded.newestCommentId IS NULL THEN newestCommentId"
                 " WHEN newestCommentId IS NULL OR excluded.newestCommentId > newestCommentId"
                 " THEN excluded.newestCommentId ELSE newestCommentId END")
        .bind_all(rec.id, rec.projectKey, updated, f.newest_comment_id, timeutil::utc_iso(timeutil::now()))
        .run();
}

// The one body of every way to file: with `monitored_only` it first checks, in the
// transaction, that the project still has its row (a project removed while its turn ran
// files nothing); with `record`, what the pass counted is kept (see file_update).
std::optional<bool> file_issue(const Filing& f, bool monitored_only, bool record) {
    // Everything is read from the issue first, so a malformed one writes nothing.
    const Json& issue = *f.issue;
    const IssueRecord rec = issue_record_from_json(issue, f.project_key, f.space);
    const std::string target = f.notify_target;
    std::optional<std::int64_t> assignee_id;
    if (target == "assigned") {
        const auto it = issue.find("assignee");
        if (it != issue.end() && !it->is_null()) assignee_id = json_int64("issue", *it, "id", "assignee.id");
    }

    // One write transaction from the read-state lookup to the write: a mark-as-read made on
    // another thread lands either wholly before this (and is seen) or wholly after (and
    // deletes what this files).
    return write_conn([&](sqlite::Connection& conn) -> std::optional<bool> {
        if (monitored_only && !project_row_exists(conn, f.project_key)) return std::nullopt;
        bool new_comments = false;
        if (record) {
            if (f.newest_comment_id && !f.told_before) {
                auto st = conn.prepare("SELECT newestCommentId FROM seen_issues WHERE id = ?");
                st.bind_all(rec.id);
                const auto counted = st.step() ? st.opt_int64("newestCommentId") : std::nullopt;
                new_comments = !counted || *f.newest_comment_id > *counted;
            }
            record_seen(conn, rec, f);
        }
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
        if (target == "assigned" && (!f.my_user_id || !assignee_id || *assignee_id != *f.my_user_id))
            return false;
        if (target == "notified" && !f.is_notified) return false;

        bool is_new = true;
        std::optional<std::int64_t> anchor = f.oldest_unread_comment_id;
        {
            auto st = conn.prepare("SELECT updated, oldestUnreadCommentId FROM unread_issues WHERE id = ?");
            st.bind_all(rec.id);
            if (st.step()) {
                is_new = st.opt_text("updated") != rec.updated || new_comments;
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

Filing filing_of(const std::string& space, const std::string& project_key, const Json& issue,
                 const std::string& notify_target, std::optional<std::int64_t> my_user_id, bool is_notified,
                 std::optional<std::int64_t> oldest_unread_comment_id) {
    return Filing{
        space,       project_key, &issue, notify_target, my_user_id, is_notified, oldest_unread_comment_id,
        std::nullopt};
}

} // namespace

bool save_issue_to_db(const std::string& space, const std::string& project_key, const Json& issue,
                      const std::string& notify_target, std::optional<std::int64_t> my_user_id,
                      bool is_notified, std::optional<std::int64_t> oldest_unread_comment_id) {
    return *file_issue(filing_of(space, project_key, issue, notify_target, my_user_id, is_notified,
                                 oldest_unread_comment_id),
                       false, false);
}

std::optional<bool> save_issue_if_monitored(const std::string& space, const std::string& project_key,
                                            const Json& issue, const std::string& notify_target,
                                            std::optional<std::int64_t> my_user_id, bool is_notified,
                                            std::optional<std::int64_t> oldest_unread_comment_id) {
    return file_issue(filing_of(space, project_key, issue, notify_target, my_user_id, is_notified,
                                oldest_unread_comment_id),
                      true, false);
}

std::optional<bool> file_update(const Filing& filing) {
    return file_issue(filing, true, true);
}

} // namespace kanvio::db
