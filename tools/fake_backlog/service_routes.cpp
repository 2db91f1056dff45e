/*
 * Answers a decoded request from the scenario JSON and the options. route() splits off the version
 * host, finds the space by host name and hands the rest to service(), which settles the API key
 * before it looks at the path and then builds a list or a single object. The lookup helpers return
 * pointers and references into the scenario, so it must not change while a request is being
 * answered; reply bodies are copies. Malformed numbers surface as exceptions, which route() turns
 * into a 400. expand_relative_times() belongs before serving, since issue lists compare times as
 * plain text.
 */
#include "fake_backlog/service_routes.hpp"

#include "fake_backlog/activities.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <regex>
#include <set>

namespace kanvio::fake {
namespace {

// Backlog's error codes, the few the fake uses.
constexpr int NO_RESOURCE = 6;
constexpr int INVALID_REQUEST = 7;
constexpr int UNAUTHORIZED_OPERATION = 5;
constexpr int AUTHENTICATION = 11;

// Fixed width with the largest unit first, so comparing two of these texts as strings also orders
// them in time; issue_list sorts on that. gmtime_r fills a local tm instead of the static one that
// gmtime shares between threads.
std::string utc_text(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The array `name` of `object`, by reference (value() would copy); empty when absent.
const Json& items(const Json& object, const char* name) {
    // Static because the result is a reference: a local empty array would be gone when the caller
    // iterates it.
    static const Json none = Json::array();
    if (!object.is_object()) return none;
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : none;
}

Reply error(int status, const std::string& message, int code) {
    return {status, service_error(message, code)};
}

// For a parameter given more than once, multimap::find may return any of its values; repeatable
// ones such as projectId[] are read with equal_range instead.
std::optional<std::string> param(const Incoming& in, const std::string& name) {
    const auto it = in.params.find(name);
    if (it == in.params.end()) return std::nullopt;
    return it->second;
}

// An integer query parameter; nullopt when absent, throws when malformed.
std::optional<std::int64_t> int_param(const Incoming& in, const std::string& name) {
    const auto v = param(in, name);
    if (!v) return std::nullopt;
    std::size_t used = 0;
    const std::int64_t n = std::stoll(*v, &used);
    // stoll stops at the first character that is not a digit, so "12abc" would pass as 12;
    // comparing the consumed length rejects it.
    if (used != v->size()) throw std::invalid_argument(name);
    return n;
}

// count: default 20, 1..100 like the service.
std::optional<std::int64_t> count_param(const Incoming& in) {
    const auto n = int_param(in, "count").value_or(20);
    // Out of range gives nullopt, which callers answer with "Invalid count."; text that is no
    // number throws in int_param and ends as the general 400 in route().
    if (n < 1 || n > 100) return std::nullopt;
    return n;
}

// Works on a copy, so the scenario keeps the member for later requests. Erasing a member that is
// absent changes nothing.
Json without_fake_members(const Json& object, const char* member) {
    Json copy = object;
    copy.erase(member);
    return copy;
}

// Issue keys match whatever their letter case, as the service's do.
bool same_key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// An id is compared by its JSON text: the number 100 dumps as 100 and matches the path segment
// "100". The first match in scenario order wins, and the pointer refers into `space`.
const Json* find_issue(const Json& space, const std::string& id_or_key) {
    for (const auto& issue : items(space, "issues")) {
        if (same_key(issue.value("issueKey", ""), id_or_key)) return &issue;
        if (issue.contains("id") && issue["id"].dump() == id_or_key) return &issue;
    }
    return nullptr;
}

// Only the exact text "asc" gives ascending order; any other value counts as descending.
bool newer_first(const std::string& order) {
    return order != "asc";
}

bool removed(const Json& space, std::int64_t project_id) {
    for (const auto& id : items(space, "removedProjectIds"))
        if (id == project_id) return true;
    return false;
}

// Filters by project, sorts, then cuts out the page, in that order, so offset and count apply to
// the sorted list. Without projectId[] no project filter applies.
Reply issue_list(const Json& space, const Incoming& in) {
    std::set<std::int64_t> projects;
    for (auto [it, end] = in.params.equal_range("projectId[]"); it != end; ++it)
        projects.insert(std::stoll(it->second));
    // One removed project among those asked for fails the whole request, even when the others
    // exist.
    for (const auto id : projects)
        if (removed(space, id)) return error(404, "No project.", NO_RESOURCE);
    const auto count = count_param(in);
    if (!count) return error(400, "Invalid count.", INVALID_REQUEST);
    const std::string sort = param(in, "sort").value_or("created");
    const bool desc = newer_first(param(in, "order").value_or("desc"));
    // A negative offset becomes 0; cast to size_t below it would turn into a huge index and empty
    // the page.
    const auto offset = std::max<std::int64_t>(0, int_param(in, "offset").value_or(0));

    std::vector<Json> picked;
    for (const auto& issue : items(space, "issues"))
        if (projects.empty() || projects.count(issue.value("projectId", std::int64_t{-1})) != 0)
            picked.push_back(without_fake_members(issue, "comments"));
    std::stable_sort(picked.begin(), picked.end(), [&](const Json& a, const Json& b) {
        // `sort` is used directly as the member name. An issue without that member compares as "",
        // so it comes last in descending order; the stable sort leaves ties in scenario order.
        const std::string x = a.value(sort, ""), y = b.value(sort, "");
        return desc ? y < x : x < y;
    });
    Json out = Json::array();
    // With 50 issues picked, offset 40 and count 20 yield the last 10; an offset of 50 or more
    // yields an empty array.
    for (auto i = static_cast<std::size_t>(offset);
         i < picked.size() && out.size() < static_cast<std::size_t>(*count); ++i)
        out.push_back(std::move(picked[i]));
    return {200, std::move(out)};
}

// minId and maxId are both inclusive. For ids 1 to 5 with minId 2, maxId 4, count 2 and descending
// order, the reply holds 4 and 3.
Reply comment_list(const Json& issue, const Incoming& in) {
    const auto count = count_param(in);
    if (!count) return error(400, "Invalid count.", INVALID_REQUEST);
    const auto min_id = int_param(in, "minId");
    const auto max_id = int_param(in, "maxId");
    const bool desc = newer_first(param(in, "order").value_or("desc"));
    std::vector<Json> picked;
    for (const auto& c : items(issue, "comments")) {
        const auto id = c.value("id", std::int64_t{0});
        if ((min_id && id < *min_id) || (max_id && id > *max_id)) continue;
        picked.push_back(c);
    }
    std::stable_sort(picked.begin(), picked.end(), [&](const Json& a, const Json& b) {
        const auto x = a.value("id", std::int64_t{0}), y = b.value("id", std::int64_t{0});
        return desc ? y < x : x < y;
    });
    // Cut only after sorting, so that count keeps the newest or oldest ids of the range rather
    // than the first ones stored.
    if (picked.size() > static_cast<std::size_t>(*count)) picked.resize(static_cast<std::size_t>(*count));
    return {200, Json(picked)};
}

// The comparison is exact and the incoming host is lower case, so space and domain have to be
// lower case in the scenario to be found.
const Json* find_space(const Json& scenario, const Options& o, const std::string& host) {
    for (const auto& s : items(scenario, "spaces")) {
        const std::string domain = s.value("domain", o.primary_domain);
        if (host == s.value("space", "") + "." + domain) return &s;
    }
    return nullptr;
}

// An empty key never matches, not even a user without an apiKey, whose value also reads as "".
// `user` may be null; it is set only on a match and points into `space`.
bool key_in(const Json& space, const std::string& key, const Json** user) {
    for (const auto& u : items(space, "users")) {
        if (!key.empty() && u.value("apiKey", "") == key) {
            if (user != nullptr) *user = &u;
            return true;
        }
    }
    return false;
}

Reply service(const Json& scenario, const Json& space, const Incoming& in) {
    const std::string key = param(in, "apiKey").value_or("");
    const Json* user = nullptr;
    if (!key_in(space, key, &user)) {
        // The key failed for this space; finding it in another one makes the difference between
        // 403 and 401.
        for (const auto& other : items(scenario, "spaces"))
            if (key_in(other, key, nullptr))
                return error(403, "Unauthorized Operation.", UNAUTHORIZED_OPERATION);
        return error(401, "Authentication failure.", AUTHENTICATION);
    }
    // The leading empty segment is already gone: /api/v2/users/myself arrives as api, v2, users,
    // myself, so n is 4 and seg[2] is "users".
    const auto& seg = in.segments;
    const std::size_t n = seg.size();
    if (n == 4 && seg[2] == "users" && seg[3] == "myself")
        return {200, without_fake_members(*user, "apiKey")};
    if (n == 3 && seg[2] == "projects") {
        Json listed = Json::array();
        for (const auto& p : items(space, "projects"))
            if (!removed(space, p.value("id", std::int64_t{-1}))) listed.push_back(p);
        return {200, listed};
    }
    if (n == 3 && seg[2] == "issues") return issue_list(space, in);
    if (n == 4 && seg[2] == "space" && seg[3] == "activities") return activity_list(space, in);
    if ((n == 4 || (n == 5 && seg[4] == "comments")) && seg[2] == "issues") {
        const Json* issue = find_issue(space, seg[3]);
        if (issue == nullptr) return error(404, "No issue.", NO_RESOURCE);
        if (n == 4) return {200, without_fake_members(*issue, "comments")};
        return comment_list(*issue, in);
    }
    return error(404, "Undefined resource.", NO_RESOURCE);
}

} // namespace

// nlohmann reads a brace list of pairs that start with a string as an object; Json::array makes
// the list around the single error explicit.
Json service_error(const std::string& message, int code) {
    return Json{{"errors", Json::array({Json{{"message", message}, {"code", code}, {"moreInfo", ""}}})}};
}

Reply route(const Json& scenario, const Options& options, const Incoming& in) {
    const auto& seg = in.segments;
    if (in.host == options.version_host) {
        if (seg == std::vector<std::string>{"", "wp-json", "kanvio", "v1", "app-version"}) {
            // An explicit object, so that a missing or null version is served as {} and not as
            // null.
            Json body = Json::object();
            if (scenario.contains("version") && !scenario["version"].is_null())
                body["version"] = scenario["version"];
            return {200, body};
        }
        return error(404, "Not found.", NO_RESOURCE);
    }
    const Json* space = find_space(scenario, options, in.host);
    if (space == nullptr) return error(404, "No such space.", NO_RESOURCE);
    if (seg.size() < 3 || seg[0] != "" || seg[1] != "api" || seg[2] != "v2")
        return error(404, "Undefined resource.", NO_RESOURCE);
    // From here on the segments are those after /api/v2, shifted so that [2] is the first.
    Incoming rest = in;
    // `in` is const, so a copy is shifted; dropping the empty segment before the first slash
    // leaves "api" at [0].
    rest.segments.erase(rest.segments.begin(), rest.segments.begin() + 1);
    try {
        return service(scenario, *space, rest);
    } catch (const std::exception&) {
        return error(400, "Invalid request parameter.", INVALID_REQUEST);
    }
}

std::string now_text() {
    return utc_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

namespace {

// Rewrites the member in place if its whole text matches; a full timestamp does not match and
// stays. "now-90m" gives 90 * 60 * -1 = -5400 seconds, and plain "now" leaves the offset at 0.
void expand_time(Json& object, const char* member) {
    static const std::regex relative(R"(now(?:([+-])(\d+)([smhd]))?)");
    if (!object.is_object() || !object.contains(member) || !object[member].is_string()) return;
    std::smatch m;
    const std::string text = object[member].get<std::string>();
    if (!std::regex_match(text, m, relative)) return;
    std::int64_t seconds = 0;
    if (m[1].matched) {
        // The pattern admits only s, m, h and d, so the last branch can only be days.
        const std::int64_t unit = m[3] == "s" ? 1 : m[3] == "m" ? 60 : m[3] == "h" ? 3600 : 86400;
        seconds = std::stoll(m[2]) * unit * (m[1] == "-" ? -1 : 1);
    }
    object[member] =
        utc_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds);
}

} // namespace

// Running it again changes nothing, because the expanded texts no longer match the pattern.
void expand_relative_times(Json& scenario) {
    if (!scenario.is_object() || !scenario.contains("spaces")) return;
    for (auto& space : scenario["spaces"]) {
        if (!space.is_object() || !space.contains("issues")) continue;
        for (auto& issue : space["issues"]) {
            expand_time(issue, "created");
            expand_time(issue, "updated");
            if (!issue.is_object() || !issue.contains("comments")) continue;
            for (auto& c : issue["comments"]) {
                expand_time(c, "created");
                expand_time(c, "updated");
            }
        }
    }
}

} // namespace kanvio::fake
