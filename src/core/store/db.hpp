#pragma once
// The local store: one SQLite file beside config.json. Every operation opens its own
// connection, runs in one transaction (commit on success, rollback and rethrow on error)
// and closes the connection, so no connection outlives its operation.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/timeutil.hpp"

namespace kanvio::db {

// A row of `projects`.
struct ProjectRecord {
    std::string projectKey;
    std::int64_t id = 0;
    std::string name;
    std::string space;
    std::string domain;
    std::string notifyTarget;
    bool operator==(const ProjectRecord&) const = default;
};

// A row of `unread_issues` or `pinned_issues`. Members a table lacks stay empty:
// oldestUnreadCommentId is only in `unread_issues`; memo, isPinned and pinnedAt only in
// `pinned_issues`. On input to add_pinned_issue, an empty memo/pinnedAt means "not given".
struct IssueRecord {
    std::int64_t id = 0;
    std::string issueKey;
    std::string projectKey;
    std::string space;
    std::string summary;
    std::string issueType;
    std::string status;
    std::string updater;
    std::string assignee;
    std::string updated;
    std::optional<std::int64_t> oldestUnreadCommentId;
    std::optional<std::string> memo;
    std::optional<int> isPinned;
    std::optional<std::string> pinnedAt;
    bool operator==(const IssueRecord&) const = default;
};

struct ReadState {
    std::int64_t id = 0;
    std::string lastViewedAt;
};

// The one mapping from a service issue object to a record (updater and assignee empty when
// absent or null: the views name the absence in their own words, and a user whose name is a
// placeholder's text keeps it). A missing or mistyped member throws kanvio::Error naming it.
IssueRecord issue_record_from_json(const Json& issue, const std::string& project_key,
                                   const std::string& space);

// Schema and migration.
void init_db();

// Projects.
std::vector<ProjectRecord> get_all_projects();
// `project` needs projectKey, id, name, space, notifyTarget; a missing domain is added to
// the caller's object as the primary service domain.
void save_project(Json& project);
void delete_project(const std::string& project_key);
void clear_projects();
void update_project_notify_target(const std::string& project_key, const std::string& notify_target);
void update_all_projects_notify_target(const std::string& notify_target);

// Sync marks.
std::optional<std::string> get_last_sync(const std::string& project_key);
void update_last_sync(const std::string& project_key, const std::string& timestamp);
// update_last_sync for a pass: writes only while the project is monitored (its row in
// `projects`), checked in the same transaction; false when it is not.
bool update_last_sync_if_monitored(const std::string& project_key, const std::string& timestamp);

// Read states.
std::optional<ReadState> get_issue_read_state(std::int64_t issue_id);
// Writes the read state and, in the same transaction, drops the unread entry unless that
// entry holds a newer update than `timestamp` (one filed after the card was shown).
void mark_issue_as_read(std::int64_t issue_id, const std::string& timestamp);
// Deletes read states whose lastViewedAt text is less than the local time `days_threshold`
// days before now (local form, compared as text; equal stays) and whose time is also
// before the oldest sync mark of the monitored projects (a held mark lists its updates
// again, so their read states must stay).
void cleanup_old_read_states(int days_threshold = 30);
void cleanup_old_read_states(int days_threshold, timeutil::TimePoint now);
std::int64_t get_unread_count();

// Unread ledger.
std::vector<IssueRecord> get_unread_issues(const std::string& sort_order = "updated_desc");
// Files an update when the issue is unread and passes the notify-target filter; true only
// when the entry is genuinely new. The read-state lookup and the write are one transaction.
bool save_issue_to_db(const std::string& space, const std::string& project_key, const Json& issue,
                      const std::string& notify_target = "all",
                      std::optional<std::int64_t> my_user_id = std::nullopt, bool is_notified = false,
                      std::optional<std::int64_t> oldest_unread_comment_id = std::nullopt);

// save_issue_to_db for a pass: files only while the project is monitored (its row in
// `projects`), checked in the same transaction. Nothing when the project is no longer
// monitored (then nothing was written), else what save_issue_to_db returns.
std::optional<bool> save_issue_if_monitored(const std::string& space, const std::string& project_key,
                                            const Json& issue, const std::string& notify_target,
                                            std::optional<std::int64_t> my_user_id, bool is_notified,
                                            std::optional<std::int64_t> oldest_unread_comment_id);
// save_issue_if_monitored as a pass files: the update and `newest_comment_id` (the newest
// comment the pass counted) are kept with the issue in the same transaction, so that no
// comment is counted, told or anchored again by a later update of the issue (after a
// restart too), and the mark's margin listing the same update again costs no comment list.
struct Filing {
    std::string space;
    std::string project_key;
    const Json* issue = nullptr;
    std::string notify_target = "all";
    std::optional<std::int64_t> my_user_id;
    bool is_notified = false;
    std::optional<std::int64_t> oldest_unread_comment_id;
    std::optional<std::int64_t> newest_comment_id;
    // False when the list was read within the update's own second: another change may still
    // come at the same `updated` (the service writes whole seconds), so the margin's next
    // listing must look at the comments again.
    bool update_settled = true;
    // The update was told already (filed before its comments could be read): comments
    // counted now only complete it.
    bool told_before = false;
};
// Genuinely new: an `updated` the unread row did not hold, or comments newer than any
// counted before (a second change within the same second).
std::optional<bool> file_update(const Filing& filing);

// What the store knows of an issue's updates: the `updated` (the service's text) it last
// filed or set aside as read, and the newest comment it counted.
struct SeenIssue {
    std::string updated;
    std::optional<std::int64_t> newest_comment_id;
};
std::optional<SeenIssue> get_seen_issue(std::int64_t issue_id);
// The `updated` at which each of `issue_ids` was filed, or put aside (an issue the store
// knows at that very update needs no new look): for a page of an issue list, in one read.
std::map<std::int64_t, std::string> known_updates(const std::vector<std::int64_t>& issue_ids);
// True when the store already holds the issue's update of `updated`: filed at that very
// update (its second over), or read at least that new; its comments need no new look. A
// read that new also drops an older unread row, as filing would.
bool holds_update(std::int64_t issue_id, const std::string& updated);

// The put-aside list: changed issues whose comments could not be read. They leave their
// project's sync mark free and are retried on their own until they can be read or are
// given up. Removed with their project.
struct PutAside {
    std::int64_t id = 0;
    std::string space;
    std::string project_key;
    Json issue;               // the issue object as the list gave it
    std::string updated;      // its `updated`, as the service wrote it
    std::string since;        // comments after this time count (the turn's threshold)
    std::string first_failed; // UTC, when its comments first failed at any update
    int failures = 0;
    std::string next_try; // UTC, not retried before
    std::string reason;   // the last failure, as logged
    bool operator==(const PutAside&) const = default;
};
std::vector<PutAside> get_put_aside(const std::string& space, const std::string& project_key);
// Adds or replaces the issue's entry.
void put_aside(const PutAside& entry);
void drop_put_aside(std::int64_t issue_id);
// What one list of the main window shows, read through one connection in one read
// transaction: both tab counts and the shown list's rows in `sort_order` ("updated_asc",
// else newest first). Unread rows carry the memo of their pinned_issues row, pin or memo
// row (empty text for a null memo), and whether that row is a pin; pinned rows are pins.
// `limit` > 0 reads only that many first rows (the counts stay the whole lists').
enum class ListKind { Unread, Pinned };
struct ListRow {
    IssueRecord issue;
    bool pinned = false;
};
struct ListRead {
    std::int64_t unread_count = 0;
    std::int64_t pinned_count = 0;
    std::vector<ListRow> rows;
};
ListRead read_list(ListKind kind, const std::string& sort_order = "updated_desc", std::size_t limit = 0);

// mark_issue_as_read for many issues in one write transaction: all of them or none.
struct ReadMark {
    std::int64_t id = 0;
    std::string timestamp;
};
void mark_issues_as_read(const std::vector<ReadMark>& marks);

// Pins and memos.
std::vector<IssueRecord> get_pinned_issues(const std::string& sort_order = "updated_desc");
std::optional<IssueRecord> get_pinned_issue(std::int64_t issue_id);
std::vector<IssueRecord> get_all_memo_issues();
void add_pinned_issue(const IssueRecord& issue_data);
void remove_pinned_issue(std::int64_t issue_id);
// Sets the memo of an existing row; with no row, creates a memo row (id `issue_id`) from
// `issue_data` unless that is absent or empty. Lookup and write are one transaction, as
// for add_pinned_issue and remove_pinned_issue.
void update_pinned_issue_memo(std::int64_t issue_id, const std::string& memo,
                              const std::optional<IssueRecord>& issue_data = std::nullopt);

// Test seam: called by save_issue_to_db, add_pinned_issue, remove_pinned_issue and
// update_pinned_issue_memo with their name, inside their write transaction, between their
// lookup and their write: the one moment another connection's write must not get in.
// Empty to remove.
using LookupHook = std::function<void(std::string_view operation)>;
void set_lookup_hook(LookupHook hook);

// The number of store connections opened so far, by every thread: what a caller costs.
std::uint64_t connections_opened();

// True when nothing but Unicode white space (U+3000 included) is left of the text.
bool is_blank_memo(const std::string& memo);

} // namespace kanvio::db
