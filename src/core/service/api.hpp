#pragma once
// The program's only door to the network: one function per request, decoded JSON out.
// Nothing here catches, caches or retries; every failure is a kanvio::Error
// (HttpStatusError for 400..599, Network for connection/TLS/time-out, Decode for bodies
// that are not JSON or nest deeper than MAX_REPLY_DEPTH, Input for a space key that is not
// a host label). No error text ever contains the API key.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/json.hpp"

namespace kanvio::api {

// Replies nested deeper than this are refused (Decode) before they are parsed. The service's
// own nest a few levels (under ten); a deeper one is broken or hostile, and would overflow
// the stack of whatever walks it.
inline constexpr int MAX_REPLY_DEPTH = 64;

// "https://{space}.{domain}/api/v2". Refuses (Input) a space key that is not a valid
// host label and a domain that is not a plain host name.
std::string _base(const std::string& space, const std::string& domain);

Json get_projects(const std::string& space, const std::string& api_key, const std::string& domain);
Json get_issues(const std::string& space, const std::string& api_key, std::int64_t project_id,
                const std::string& domain);
Json get_issue(const std::string& space, const std::string& api_key, const std::string& issue_key,
               const std::string& domain);
Json get_comments(const std::string& space, const std::string& api_key, std::int64_t issue_id,
                  const std::string& domain);
// A decoded reply with what its headers said about the request limit and the clock.
struct Reply {
    Json body;
    RateLimitInfo rate;
};

// The pages a pass walks: `count` = 100 issues of a project, the most recently updated
// first, from `offset` on; and 100 comments of an issue, newest first, none newer than
// `max_id` when given.
Reply get_issues_page(const std::string& space, const std::string& api_key, std::int64_t project_id,
                      const std::string& domain, std::int64_t offset);
Reply get_comments_page(const std::string& space, const std::string& api_key, std::int64_t issue_id,
                        const std::string& domain, std::optional<std::int64_t> max_id);
inline constexpr int PAGE_SIZE = 100;

// The space's recent updates (issues created, updated, commented, ...), newest first, at
// most `count` = 100 of them, none older than `min_id` when given. One request per space
// tells whether anything changed anywhere in it.
Reply get_activities(const std::string& space, const std::string& api_key, const std::string& domain,
                     std::optional<std::int64_t> min_id);

// The key's own user. The reply's headers count against the space's limit like any read,
// so a pass that asks it takes the Reply; the others want only the user.
Reply get_myself_reply(const std::string& space, const std::string& api_key, const std::string& domain);
Json get_myself(const std::string& space, const std::string& api_key, const std::string& domain);

// Tries the primary then the secondary domain; returns the domain that answered and the
// user object. When both fail, the secondary's error is thrown.
std::pair<std::string, Json> detect_domain(const std::string& space, const std::string& api_key);

// The published version, or nothing when the reply has no "version" text.
std::optional<std::string> check_app_version();

} // namespace kanvio::api
