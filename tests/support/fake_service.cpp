#include "support/fake_service.hpp"

#include "core/service/http_client.hpp"

namespace kanvio::test {
namespace {

fake::Json user(std::int64_t id, const char* name) {
    return {
        {"id", id}, {"userId", "user" + std::to_string(id)}, {"name", name}, {"roleType", 1}, {"lang", "ja"}};
}

fake::Json issue(std::int64_t id, std::int64_t project, const std::string& key, const char* summary,
                 const char* updated, fake::Json assignee, fake::Json comments) {
    return {{"id", id},
            {"projectId", project},
            {"issueKey", key},
            {"summary", summary},
            {"issueType", {{"id", 1}, {"name", "バグ"}}},
            {"status", {{"id", 1}, {"name", "未対応"}}},
            {"assignee", std::move(assignee)},
            {"created", "now-5d"},
            {"updated", updated},
            {"updatedUser", user(2, "佐藤 花子")},
            {"comments", std::move(comments)}};
}

fake::Json comment(std::int64_t id, const char* created, bool notifies_user_1) {
    fake::Json notifications = fake::Json::array();
    if (notifies_user_1)
        notifications.push_back({{"id", id * 10}, {"user", user(1, "山田 太郎")}, {"reason", 2}});
    return {{"id", id},
            {"content", "コメント " + std::to_string(id)},
            {"createdUser", user(2, "佐藤 花子")},
            {"created", created},
            {"notifications", std::move(notifications)}};
}

} // namespace

fake::Json test_scenario() {
    fake::Json acme_user_1 = user(1, "山田 太郎");
    acme_user_1["apiKey"] = API_KEY;
    fake::Json acme_user_2 = user(2, "佐藤 花子");
    acme_user_2["apiKey"] = OTHER_API_KEY;
    fake::Json globex_user = user(1, "山田 太郎");
    globex_user["apiKey"] = SECONDARY_API_KEY;
    const fake::Json none = nullptr;
    return {
        {"version", PUBLISHED_VERSION},
        {"spaces",
         {{{"space", SPACE},
           {"domain", PRIMARY_DOMAIN},
           {"users", {acme_user_1, acme_user_2}},
           {"projects",
            {{{"id", PROJECT_ID}, {"projectKey", PROJECT_KEY}, {"name", "プロジェクト"}},
             {{"id", OTHER_PROJECT_ID}, {"projectKey", "SUB"}, {"name", "サブ"}}}},
           {"issues",
            {issue(ISSUE_ID, PROJECT_ID, "PROJ-1", "件名 1", "now-10m", user(1, "山田 太郎"),
                   {comment(5, "now-3h", false), comment(6, "now-20m", true), comment(7, "now-10m", false)}),
             issue(101, PROJECT_ID, "PROJ-2", "件名 2", "now-2h", none, fake::Json::array()),
             issue(102, PROJECT_ID, "PROJ-3", "件名 3", "now-3d", user(2, "佐藤 花子"), fake::Json::array()),
             issue(110, OTHER_PROJECT_ID, "SUB-1", "サブの件名", "now-5m", none, fake::Json::array())}}},
          {{"space", SECONDARY_SPACE},
           {"domain", SECONDARY_DOMAIN},
           {"users", {globex_user}},
           {"projects", {{{"id", 20}, {"projectKey", "OPS"}, {"name", "運用"}}}},
           {"issues", {issue(200, 20, "OPS-1", "運用の件名", "now-1h", none, fake::Json::array())}}}}}};
}

fake::Options test_options() {
    fake::Options o;
    o.primary_domain = PRIMARY_DOMAIN;
    o.secondary_domain = SECONDARY_DOMAIN;
    o.version_host = VERSION_HOST;
    return o;
}

FakeService::FakeService(fake::Json scenario, fake::Options options)
    : _fake(std::move(scenario), std::move(options)) {
    _fake.start();
    http::set_transport_override({_fake.connect_to(), _fake.ca_file()});
}

FakeService::~FakeService() {
    http::set_transport_override({});
}

} // namespace kanvio::test
