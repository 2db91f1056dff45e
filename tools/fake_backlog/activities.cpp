#include "fake_backlog/activities.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kanvio::fake {

namespace {

std::int64_t id_of(const Json& object) {
    return object.is_object() ? object.value("id", std::int64_t{0}) : 0;
}

// A feed keeps this many activities per space: the live demo runs for hours.
constexpr std::size_t KEPT = 1000;

// The array `name` of `object`, by reference; empty when absent.
const Json& items(const Json& object, const char* name) {
    static const Json none = Json::array();
    if (!object.is_object()) return none;
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : none;
}

std::int64_t next_activity_id(const Json& scenario) {
    std::int64_t next = 1;
    for (const auto& s : items(scenario, "spaces"))
        for (const auto& a : items(s, "activities"))
            next = std::max(next, id_of(a) + 1);
    return next;
}

Json project_of(const Json& space, const Json& issue) {
    const auto project_id = issue.value("projectId", std::int64_t{-1});
    for (const auto& p : space.value("projects", Json::array()))
        if (id_of(p) == project_id)
            return Json{
                {"id", project_id}, {"projectKey", p.value("projectKey", "")}, {"name", p.value("name", "")}};
    const std::string key = issue.value("issueKey", "");
    return Json{{"id", project_id}, {"projectKey", key.substr(0, key.rfind('-'))}, {"name", ""}};
}

// The number after the hyphen of the issue key ("PROJ-12": 12).
std::int64_t key_id(const Json& issue) {
    const std::string key = issue.value("issueKey", "");
    try {
        return std::stoll(key.substr(key.rfind('-') + 1));
    } catch (const std::exception&) {
        return 0;
    }
}

Json author_of(const Json& space, const Json& issue) {
    if (issue.contains("updatedUser") && issue["updatedUser"].is_object()) return issue["updatedUser"];
    const Json users = space.value("users", Json::array());
    Json author = users.empty() ? Json{{"id", 0}, {"name", "Someone"}} : users.back();
    author.erase("apiKey");
    return author;
}

} // namespace

void record_activity(Json& scenario, Json& space, int type, const Json& issue, const Json* comment,
                     const Json& author, const std::string& created) {
    const std::int64_t id = next_activity_id(scenario);
    Json content{{"id", id_of(issue)},
                 {"key_id", key_id(issue)},
                 {"summary", issue.value("summary", "")},
                 {"description", issue.value("description", "")}};
    if (comment != nullptr)
        content["comment"] = Json{{"id", id_of(*comment)}, {"content", comment->value("content", "")}};
    content["changes"] = Json::array();
    if (!space.contains("activities") || !space["activities"].is_array()) space["activities"] = Json::array();
    space["activities"].push_back(Json{{"id", id},
                                       {"project", project_of(space, issue)},
                                       {"type", type},
                                       {"content", std::move(content)},
                                       {"notifications", Json::array()},
                                       {"createdUser", author},
                                       {"created", created}});
    Json& feed = space["activities"];
    if (feed.size() > KEPT)
        feed.erase(feed.begin(), feed.begin() + static_cast<std::ptrdiff_t>(feed.size() - KEPT));
}

IssueMarks issue_marks(const Json& scenario) {
    IssueMarks marks;
    for (const auto& s : scenario.value("spaces", Json::array())) {
        const std::string space = s.value("space", "");
        for (const auto& i : s.value("issues", Json::array())) {
            IssueMark& m = marks[{space, id_of(i)}];
            m.updated = i.value("updated", "");
            for (const auto& c : i.value("comments", Json::array()))
                m.comments.insert(id_of(c));
        }
    }
    return marks;
}

void record_changes(Json& scenario, const IssueMarks& before, const std::string& now) {
    if (!scenario.contains("spaces") || !scenario["spaces"].is_array()) return;
    for (auto& s : scenario["spaces"]) {
        if (!s.is_object() || !s.contains("issues") || !s["issues"].is_array()) continue;
        const std::string space = s.value("space", "");
        // Copied: recording appends to the space, which the loop must not be reading.
        const Json issues = s["issues"];
        for (const auto& issue : issues) {
            const auto it = before.find({space, id_of(issue)});
            if (it == before.end()) {
                record_activity(scenario, s, ACTIVITY_ISSUE_CREATED, issue, nullptr, author_of(s, issue),
                                now);
                continue;
            }
            bool commented = false;
            for (const auto& c : issue.value("comments", Json::array())) {
                if (it->second.comments.contains(id_of(c))) continue;
                commented = true;
                const Json author = c.contains("createdUser") ? c["createdUser"] : author_of(s, issue);
                record_activity(scenario, s, ACTIVITY_COMMENT_ADDED, issue, &c, author, now);
            }
            if (!commented && issue.value("updated", "") != it->second.updated)
                record_activity(scenario, s, ACTIVITY_ISSUE_UPDATED, issue, nullptr, author_of(s, issue),
                                now);
        }
    }
}

Reply activity_list(const Json& space, const Incoming& in) {
    const auto number = [&](const char* name) -> std::optional<std::int64_t> {
        const auto it = in.params.find(name);
        if (it == in.params.end()) return std::nullopt;
        std::size_t used = 0;
        const std::int64_t n = std::stoll(it->second, &used);
        if (used != it->second.size()) throw std::invalid_argument(name);
        return n;
    };
    const std::int64_t count = number("count").value_or(20);
    if (count < 1 || count > 100) return {400, service_error("Invalid count.", 7)};
    const auto min_id = number("minId");
    const auto max_id = number("maxId");
    const auto order = in.params.find("order");
    const bool desc = order == in.params.end() || order->second != "asc";
    std::set<std::int64_t> types;
    for (auto [it, end] = in.params.equal_range("activityTypeId[]"); it != end; ++it)
        types.insert(std::stoll(it->second));

    std::vector<Json> picked;
    for (const auto& a : items(space, "activities")) {
        const std::int64_t id = id_of(a);
        if ((min_id && id < *min_id) || (max_id && id > *max_id)) continue;
        if (!types.empty() && !types.contains(a.value("type", 0))) continue;
        picked.push_back(a);
    }
    std::stable_sort(picked.begin(), picked.end(), [&](const Json& a, const Json& b) {
        return desc ? id_of(b) < id_of(a) : id_of(a) < id_of(b);
    });
    if (picked.size() > static_cast<std::size_t>(count)) picked.resize(static_cast<std::size_t>(count));
    return {200, Json(picked)};
}

} // namespace kanvio::fake
