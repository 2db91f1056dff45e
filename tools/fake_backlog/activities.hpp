#pragma once
// The fake's recent-updates feed: activity objects in the service's shape, recorded in each
// space's "activities" (the fake's own member) as its issues and comments change.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "fake_backlog/service_routes.hpp"

namespace kanvio::fake {

// The service's activity types the fake records.
inline constexpr int ACTIVITY_ISSUE_CREATED = 1;
inline constexpr int ACTIVITY_ISSUE_UPDATED = 2;
inline constexpr int ACTIVITY_COMMENT_ADDED = 3;

// Appends one activity for `issue` (and `comment`, when given) to `space`'s feed, with the
// next id of the whole fake. `author` is a user object without the fake's apiKey.
void record_activity(Json& scenario, Json& space, int type, const Json& issue, const Json* comment,
                     const Json& author, const std::string& created);

// What the feed needs to tell a change: per space and issue id, `updated` and the comment ids.
struct IssueMark {
    std::string updated;
    std::set<std::int64_t> comments;
};
using IssueMarks = std::map<std::pair<std::string, std::int64_t>, IssueMark>;
IssueMarks issue_marks(const Json& scenario);
// Records the changes made since `before`: a new issue (created), each new comment (comment
// added), another `updated` without a new comment (updated).
void record_changes(Json& scenario, const IssueMarks& before, const std::string& now);

// GET /api/v2/space/activities: minId, maxId (inclusive), count 1..100 (default 20),
// order (desc by default), activityTypeId[].
Reply activity_list(const Json& space, const Incoming& in);

} // namespace kanvio::fake
