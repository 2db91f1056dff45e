#include "core/service/api.hpp"

#include <chrono>
#include <exception>
#include <string_view>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/service/http_client.hpp"

namespace kanvio::api {
namespace {

using namespace std::chrono_literals;
using Query = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and hyphens, 1 to 63 of them, no hyphen at either end.
bool is_host_label(std::string_view s) {
    if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
    for (const char c : s) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Host labels joined by dots: no port, user, path or trailing dot.
bool is_host_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    for (;;) {
        const auto dot = s.find('.');
        if (!is_host_label(s.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

// True when `body` opens more than MAX_REPLY_DEPTH arrays or objects inside each other.
// Brackets inside strings do not count; a body that is not JSON is left to the parser.
// A loop, not a descent: the point is to look at a body too deep for the stack.
bool nested_too_deep(std::string_view body) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : body) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_REPLY_DEPTH) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Every JSON failure of a reply is a Decode error of the client, so callers that try
// another candidate on an Error (domain detection) do so here too. The body itself stays
// out of the text: it may echo the request.
Json decode(const http::Response& reply) {
    // The parser keeps its own stack, but copying, comparing or printing a value recurses
    // once per level: a reply nested thousands deep would overflow the stack there.
    if (nested_too_deep(reply.body))
        throw Error(ErrorCategory::Decode, "Reply from " + reply.address + " is nested deeper than " +
                                               std::to_string(MAX_REPLY_DEPTH) + " levels");
    try {
        return Json::parse(reply.body);
    } catch (const Json::parse_error& e) {
        throw Error(ErrorCategory::Decode,
                    "Reply from " + reply.address + " is not JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const Json::out_of_range&) {
        throw Error(ErrorCategory::Decode, "Reply from " + reply.address + " holds a number out of range");
    } catch (const Json::exception& e) {
        throw Error(ErrorCategory::Decode, "Reply from " + reply.address +
                                               " is not readable JSON (JSON error " + std::to_string(e.id) +
                                               ")");
    }
}

// One service request: the key goes first in the query, the operation's parameters after.
Reply service_reply(const std::string& space, const std::string& api_key, const std::string& domain,
                    const std::string& path, Query params, std::chrono::milliseconds timeout) {
    http::Request r;
    r.url = _base(space, domain) + path;
    r.query.emplace_back("apiKey", api_key);
    for (auto& p : params)
        r.query.push_back(std::move(p));
    r.timeout = timeout;
    r.secret = api_key;
    const http::Response reply = http::get(r);
    return {decode(reply), reply.rate};
}

Json service_get(const std::string& space, const std::string& api_key, const std::string& domain,
                 const std::string& path, Query params, std::chrono::milliseconds timeout) {
    return service_reply(space, api_key, domain, path, std::move(params), timeout).body;
}

Query issue_query(std::int64_t project_id) {
    return {{"projectId[]", std::to_string(project_id)},
            {"sort", "updated"},
            {"order", "desc"},
            {"count", std::to_string(PAGE_SIZE)}};
}

std::string comments_path(std::int64_t issue_id) {
    return "/issues/" + http::encode_path_segment(std::to_string(issue_id)) + "/comments";
}

} // namespace

std::string _base(const std::string& space, const std::string& domain) {
    // The address carries the API key: nothing may steer it to another host.
    // The text is not repeated: what lands in the space-key box by mistake is often the
    // API key, and errors are shown and logged.
    if (!is_host_label(space))
        throw Error(ErrorCategory::Input, "Invalid space key (" + std::to_string(space.size()) +
                                              " characters): use letters, digits and hyphens only");
    if (!is_host_name(domain)) throw Error(ErrorCategory::Input, "Invalid service domain \"" + domain + "\"");
    return "https://" + space + "." + domain + "/api/v2";
}

Json get_projects(const std::string& space, const std::string& api_key, const std::string& domain) {
    return service_get(space, api_key, domain, "/projects", {}, 10s);
}

Json get_issues(const std::string& space, const std::string& api_key, std::int64_t project_id,
                const std::string& domain) {
    return service_get(space, api_key, domain, "/issues", issue_query(project_id), 15s);
}

Reply get_issues_page(const std::string& space, const std::string& api_key, std::int64_t project_id,
                      const std::string& domain, std::int64_t offset) {
    Query q = issue_query(project_id);
    // The first page is the plain list request; later ones add where they start.
    if (offset > 0) q.emplace_back("offset", std::to_string(offset));
    return service_reply(space, api_key, domain, "/issues", std::move(q), 15s);
}

Reply get_comments_page(const std::string& space, const std::string& api_key, std::int64_t issue_id,
                        const std::string& domain, std::optional<std::int64_t> max_id) {
    Query q{{"minId", "0"}};
    if (max_id) q.emplace_back("maxId", std::to_string(*max_id));
    q.emplace_back("count", std::to_string(PAGE_SIZE));
    q.emplace_back("order", "desc");
    return service_reply(space, api_key, domain, comments_path(issue_id), std::move(q), 10s);
}

Reply get_activities(const std::string& space, const std::string& api_key, const std::string& domain,
                     std::optional<std::int64_t> min_id) {
    Query q;
    if (min_id) q.emplace_back("minId", std::to_string(*min_id));
    q.emplace_back("count", std::to_string(PAGE_SIZE));
    q.emplace_back("order", "desc");
    return service_reply(space, api_key, domain, "/space/activities", std::move(q), 10s);
}

Json get_issue(const std::string& space, const std::string& api_key, const std::string& issue_key,
               const std::string& domain) {
    // An empty key would turn the request into the issue list.
    if (issue_key.empty()) throw Error(ErrorCategory::Input, "Empty issue key");
    return service_get(space, api_key, domain, "/issues/" + http::encode_path_segment(issue_key), {}, 10s);
}

Json get_comments(const std::string& space, const std::string& api_key, std::int64_t issue_id,
                  const std::string& domain) {
    return get_comments_page(space, api_key, issue_id, domain, std::nullopt).body;
}

Reply get_myself_reply(const std::string& space, const std::string& api_key, const std::string& domain) {
    return service_reply(space, api_key, domain, "/users/myself", {}, 10s);
}

Json get_myself(const std::string& space, const std::string& api_key, const std::string& domain) {
    return get_myself_reply(space, api_key, domain).body;
}

std::pair<std::string, Json> detect_domain(const std::string& space, const std::string& api_key) {
    std::exception_ptr last;
    for (const char* domain : {PRIMARY_DOMAIN, SECONDARY_DOMAIN}) {
        try {
            return {domain, get_myself(space, api_key, domain)};
        } catch (const Error&) {
            last = std::current_exception();
        }
    }
    std::rethrow_exception(last);
}

std::optional<std::string> check_app_version() {
    http::Request r;
    r.url = std::string("https://") + VERSION_HOST + "/wp-json/kanvio/v1/app-version";
    r.timeout = 8s;
    r.keep_connection = false; // asked once per start
    const Json reply = decode(http::get(r));
    if (reply.is_object()) {
        const auto it = reply.find("version");
        if (it != reply.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

} // namespace kanvio::api
