#include <gtest/gtest.h>

#include "core/base/build_settings.hpp"
#include "core/config/issue_address.hpp"

namespace kanvio {
namespace {

TEST(IssueAddress, BuildsTheViewAddressWithTheCommentAnchor) {
    struct Case {
        std::string space, domain, key;
        std::optional<std::int64_t> comment;
        std::string expected;
    };
    const std::string primary = PRIMARY_DOMAIN;
    const Case cases[] = {
        {"acme", "backlog.com", "PROJ-123", std::nullopt, "https://acme.backlog.com/view/PROJ-123"},
        {"acme", "backlog.com", "PROJ-123", 812, "https://acme.backlog.com/view/PROJ-123#comment-812"},
        {"acme", "backlog.com", "PROJ-123", 0, "https://acme.backlog.com/view/PROJ-123"},
        {"acme", "", "MY_PROJ-7", std::nullopt, "https://acme." + primary + "/view/MY_PROJ-7"},
        // A key that is not one the service writes stays inside the path.
        {"acme", "backlog.jp", "A/../x?y#z", std::nullopt, "https://acme.backlog.jp/view/A%2F%2E%2E%2Fx%3Fy%23z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(issue_address(c.space, c.domain, c.key, c.comment), c.expected) << c.key;
}

} // namespace
} // namespace kanvio
