// Monitored projects, sync marks and read states.
#include <algorithm>
#include <chrono>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/store/db.hpp"
#include "core/store/db_conn.hpp"

namespace kanvio::db {

std::vector<ProjectRecord> get_all_projects() {
    return read_conn([](sqlite::Connection& conn) {
        // Insertion order: a replaced row takes a new rowid, so it counts as newly inserted.
        auto st = conn.prepare("SELECT * FROM projects ORDER BY rowid");
        std::vector<ProjectRecord> out;
        while (st.step()) {
            ProjectRecord p;
            p.projectKey = st.text("projectKey");
            p.id = st.int64("id");
            p.name = st.text("name");
            p.space = st.text("space");
            p.domain = st.text("domain");
            p.notifyTarget = st.text("notifyTarget");
            out.push_back(std::move(p));
        }
        return out;
    });
}

void save_project(Json& project) {
    if (!project.is_object()) throw Error(ErrorCategory::Store, "the project is not an object");
    if (!project.contains("domain")) project["domain"] = PRIMARY_DOMAIN;
    // Read every member before the connection opens, so a bad one writes nothing.
    const std::string key = json_text("project", project, "projectKey", "projectKey");
    const std::int64_t id = json_int64("project", project, "id", "id");
    const std::string name = json_text("project", project, "name", "name");
    const std::string space = json_text("project", project, "space", "space");
    const std::string domain = json_text("project", project, "domain", "domain");
    const std::string target = json_text("project", project, "notifyTarget", "notifyTarget");
    write_conn([&](sqlite::Connection& conn) {
        conn.prepare("INSERT OR REPLACE INTO projects (projectKey, id, name, space, domain, notifyTarget)"
                     " VALUES (?, ?, ?, ?, ?, ?)")
            .bind_all(key, id, name, space, domain, target)
            .run();
    });
}

void delete_project(const std::string& project_key) {
    write_conn([&](sqlite::Connection& conn) {
        // Read states stay: they belong to issues, which may come back under another project.
        for (const char* sql :
             {"DELETE FROM projects WHERE projectKey = ?", "DELETE FROM sync_status WHERE projectKey = ?",
              "DELETE FROM unread_issues WHERE projectKey = ?",
              "DELETE FROM pinned_issues WHERE projectKey = ?",
              // Added again later, the project starts afresh: its recent updates are news again.
              "DELETE FROM seen_issues WHERE projectKey = ?",
              "DELETE FROM put_aside_issues WHERE projectKey = ?"})
            conn.prepare(sql).bind_all(project_key).run();
    });
}

void clear_projects() {
    write_conn([](sqlite::Connection& conn) { conn.exec("DELETE FROM projects"); });
}

void update_project_notify_target(const std::string& project_key, const std::string& notify_target) {
    write_conn([&](sqlite::Connection& conn) {
        conn.prepare("UPDATE projects SET notifyTarget = ? WHERE projectKey = ?")
            .bind_all(notify_target, project_key)
            .run();
    });
}

void update_all_projects_notify_target(const std::string& notify_target) {
    write_conn([&](sqlite::Connection& conn) {
        conn.prepare("UPDATE projects SET notifyTarget = ?").bind_all(notify_target).run();
    });
}

std::optional<std::string> get_last_sync(const std::string& project_key) {
    return read_conn([&](sqlite::Connection& conn) -> std::optional<std::string> {
        auto st = conn.prepare("SELECT lastSynced FROM sync_status WHERE projectKey = ?");
        st.bind_all(project_key);
        if (!st.step()) return std::nullopt;
        return st.opt_text("lastSynced");
    });
}

void update_last_sync(const std::string& project_key, const std::string& timestamp) {
    write_conn([&](sqlite::Connection& conn) {
        conn.prepare("INSERT OR REPLACE INTO sync_status (projectKey, lastSynced) VALUES (?, ?)")
            .bind_all(project_key, timestamp)
            .run();
    });
}

bool project_row_exists(sqlite::Connection& conn, const std::string& project_key) {
    auto st = conn.prepare("SELECT 1 FROM projects WHERE projectKey = ?");
    st.bind_all(project_key);
    return st.step();
}

bool update_last_sync_if_monitored(const std::string& project_key, const std::string& timestamp) {
    return write_conn([&](sqlite::Connection& conn) {
        if (!project_row_exists(conn, project_key)) return false;
        conn.prepare("INSERT OR REPLACE INTO sync_status (projectKey, lastSynced) VALUES (?, ?)")
            .bind_all(project_key, timestamp)
            .run();
        return true;
    });
}

std::optional<ReadState> get_issue_read_state(std::int64_t issue_id) {
    return read_conn([&](sqlite::Connection& conn) -> std::optional<ReadState> {
        auto st = conn.prepare("SELECT id, lastViewedAt FROM issue_read_state WHERE id = ?");
        st.bind_all(issue_id);
        if (!st.step()) return std::nullopt;
        return ReadState{st.int64("id"), st.text("lastViewedAt")};
    });
}

void mark_issue_as_read(std::int64_t issue_id, const std::string& timestamp) {
    mark_issues_as_read({{issue_id, timestamp}});
}

namespace {

// A time text of the store, or nothing when it is empty or unreadable.
std::optional<timeutil::TimePoint> readable_time(const std::string& text) {
    try {
        return timeutil::parse_dt(text);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

void cleanup_old_read_states(int days_threshold, timeutil::TimePoint now) {
    const std::string threshold = timeutil::local_iso_days_before(now, days_threshold);
    write_conn([&](sqlite::Connection& conn) {
        // A project whose mark is held lists again everything changed since that mark; the
        // read state of such an update must outlive the mark, or the update would come back
        // as new. So the oldest mark of the monitored projects bounds the cleanup too. A
        // project without a mark (or with an unreadable one, which its next turn replaces)
        // holds nothing back.
        std::optional<timeutil::TimePoint> oldest_mark;
        auto marks = conn.prepare("SELECT s.lastSynced FROM sync_status s"
                                  " JOIN projects p ON p.projectKey = s.projectKey");
        while (marks.step()) {
            const auto t = readable_time(marks.text("lastSynced"));
            if (t && (!oldest_mark || *t < *oldest_mark)) oldest_mark = t;
        }
        // What the passes filed of an issue matters while its comments could still come after a
        // project's threshold; the oldest mark bounds it as it bounds the read states.
        auto seen_cutoff = now - std::chrono::days(days_threshold);
        if (oldest_mark) seen_cutoff = std::min(seen_cutoff, *oldest_mark - std::chrono::hours(1));
        conn.prepare("DELETE FROM seen_issues WHERE seenAt < ?")
            .bind_all(timeutil::utc_iso(seen_cutoff))
            .run();
        if (!oldest_mark) {
            conn.prepare("DELETE FROM issue_read_state WHERE lastViewedAt < ?").bind_all(threshold).run();
            return;
        }
        std::vector<std::int64_t> expired;
        auto old = conn.prepare("SELECT id, lastViewedAt FROM issue_read_state WHERE lastViewedAt < ?");
        old.bind_all(threshold);
        while (old.step()) {
            // An unreadable one can never match an update's time: the age rule alone decides.
            const auto seen = readable_time(old.text("lastViewedAt"));
            if (!seen || *seen < *oldest_mark) expired.push_back(old.int64("id"));
        }
        auto drop = conn.prepare("DELETE FROM issue_read_state WHERE id = ?");
        for (const std::int64_t id : expired) {
            drop.bind_all(id).run();
            drop.reset();
        }
    });
}

void cleanup_old_read_states(int days_threshold) {
    cleanup_old_read_states(days_threshold, timeutil::now());
}

std::int64_t get_unread_count() {
    return read_conn([](sqlite::Connection& conn) {
        auto st = conn.prepare("SELECT COUNT(*) AS n FROM unread_issues");
        st.step();
        return st.int64("n");
    });
}

} // namespace kanvio::db
