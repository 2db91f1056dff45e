// What the passes remember in the store between them: the update and the newest comment
// filed of each issue (seen_issues), and the issues whose comments could not be read yet
// (put_aside_issues). A restart keeps both, so nothing is told twice after it and nothing
// put aside is forgotten.
#include "core/base/error.hpp"
#include "core/store/db.hpp"
#include "core/store/db_conn.hpp"

namespace kanvio::db {

std::optional<SeenIssue> get_seen_issue(std::int64_t issue_id) {
    return read_conn([&](sqlite::Connection& conn) -> std::optional<SeenIssue> {
        auto st = conn.prepare("SELECT updated, newestCommentId FROM seen_issues WHERE id = ?");
        st.bind_all(issue_id);
        if (!st.step()) return std::nullopt;
        return SeenIssue{st.opt_text("updated").value_or(""), st.opt_int64("newestCommentId")};
    });
}

std::map<std::int64_t, std::string> known_updates(const std::vector<std::int64_t>& issue_ids) {
    std::map<std::int64_t, std::string> out;
    if (issue_ids.empty()) return out;
    return read_conn([&](sqlite::Connection& conn) {
        // Put aside counts as known: its retry is its own, apart from the list.
        for (const char* sql : {"SELECT updated FROM put_aside_issues WHERE id = ?",
                                "SELECT updated FROM seen_issues WHERE id = ?"}) {
            auto st = conn.prepare(sql);
            for (const std::int64_t id : issue_ids) {
                st.bind_all(id);
                if (st.step() && !out.contains(id)) {
                    if (const auto updated = st.opt_text("updated")) out[id] = *updated;
                }
                st.reset();
            }
        }
        return out;
    });
}

bool holds_update(std::int64_t issue_id, const std::string& updated) {
    // Read first: every changed issue a turn lists comes here, and a write transaction is
    // needed only for the rare unread row that a read at least that new left behind.
    struct Known {
        bool held = false;
        std::optional<std::string> read_at; // the read time, when it covers this update
        bool stale_row = false;             // an unread row that read covers
    };
    auto known = [&](sqlite::Connection& conn) {
        Known k;
        auto state = conn.prepare("SELECT lastViewedAt FROM issue_read_state WHERE id = ?");
        state.bind_all(issue_id);
        if (state.step()) {
            const auto seen = state.opt_text("lastViewedAt");
            if (seen && !seen->empty() && !(updated > *seen)) k.read_at = seen;
        }
        if (k.read_at) {
            // Read at least that new: the update is no news.
            k.held = true;
            auto row = conn.prepare(
                "SELECT 1 FROM unread_issues WHERE id = ? AND (updated IS NULL OR updated <= ?)");
            row.bind_all(issue_id, *k.read_at);
            k.stale_row = row.step();
            return k;
        }
        auto st = conn.prepare("SELECT updated FROM seen_issues WHERE id = ?");
        st.bind_all(issue_id);
        k.held = st.step() && st.opt_text("updated") == updated;
        return k;
    };
    const Known k = read_conn(known);
    if (!k.stale_row) return k.held;
    // The older unread row goes, as filing the update would have done.
    return write_conn([&](sqlite::Connection& conn) {
        const Known again = known(conn);
        if (again.stale_row)
            conn.prepare("DELETE FROM unread_issues WHERE id = ? AND (updated IS NULL OR updated <= ?)")
                .bind_all(issue_id, *again.read_at)
                .run();
        return again.held;
    });
}

namespace {

PutAside put_aside_from_row(const sqlite::Statement& st) {
    PutAside p;
    p.id = st.int64("id");
    p.space = st.opt_text("space").value_or("");
    p.project_key = st.opt_text("projectKey").value_or("");
    try {
        p.issue = Json::parse(st.opt_text("issue").value_or("null"));
    } catch (const Json::exception& e) {
        throw Error(ErrorCategory::Store, std::string("a put-aside issue is unreadable: ") + e.what());
    }
    p.updated = st.opt_text("updated").value_or("");
    p.since = st.opt_text("since").value_or("");
    p.first_failed = st.opt_text("firstFailedAt").value_or("");
    p.failures = static_cast<int>(st.opt_int64("failures").value_or(0));
    p.next_try = st.opt_text("nextTryAt").value_or("");
    p.reason = st.opt_text("reason").value_or("");
    return p;
}

} // namespace

std::vector<PutAside> get_put_aside(const std::string& space, const std::string& project_key) {
    return read_conn([&](sqlite::Connection& conn) {
        auto st = conn.prepare("SELECT * FROM put_aside_issues WHERE space = ? AND projectKey = ?"
                               " ORDER BY nextTryAt, id");
        st.bind_all(space, project_key);
        std::vector<PutAside> out;
        while (st.step())
            out.push_back(put_aside_from_row(st));
        return out;
    });
}

void put_aside(const PutAside& e) {
    const std::string issue_text = e.issue.dump();
    write_conn([&](sqlite::Connection& conn) {
        conn.prepare("INSERT OR REPLACE INTO put_aside_issues (id, space, projectKey, issue, updated, since,"
                     " firstFailedAt, failures, nextTryAt, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind_all(e.id, e.space, e.project_key, issue_text, e.updated, e.since, e.first_failed,
                      static_cast<std::int64_t>(e.failures), e.next_try, e.reason)
            .run();
    });
}

void drop_put_aside(std::int64_t issue_id) {
    write_conn([&](sqlite::Connection& conn) {
        conn.prepare("DELETE FROM put_aside_issues WHERE id = ?").bind_all(issue_id).run();
    });
}

} // namespace kanvio::db
