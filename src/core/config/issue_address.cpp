#include "core/config/issue_address.hpp"

#include "core/base/http_text.hpp"

namespace kanvio {

std::string issue_address(const std::string& space, const std::string& domain, const std::string& issue_key,
                          std::optional<std::int64_t> comment_id) {
    std::string url = "https://" + space + "." + service_domain(Workspace{}, domain) +
                      "/view/" + http::encode_path_segment(issue_key);
    if (comment_id && *comment_id != 0) url += "#comment-" + std::to_string(*comment_id);
    return url;
}

} // namespace kanvio
