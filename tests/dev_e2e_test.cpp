// kanvio-dev against a running fake-backlog, both as separate processes.
#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

std::string value_of(const std::string& text, const std::string& key) {
    const auto at = text.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    return text.substr(start, text.find('\n', start) - start);
}

} // namespace

TEST(DevE2E, KanvioDevPollsARunningFakeServiceAndFillsTheStore) {
    test::TempHome home;
    const auto scenario_file = home.path() / "scenario.json";
    test::write_file(scenario_file, R"({
      "version": "0.1.2",
      "spaces": [ { "space": "acme", "domain": "backlog.jp",
        "users": [ { "id": 1, "name": "Taro", "apiKey": "dev-key-1" } ],
        "projects": [ { "id": 10, "projectKey": "PROJ", "name": "プロジェクト" } ],
        "issues": [
          { "id": 100, "projectId": 10, "issueKey": "PROJ-1", "summary": "新しい更新", "updated": "now-10m",
            "issueType": {"id": 1, "name": "バグ"}, "status": {"id": 1, "name": "未対応"},
            "updatedUser": {"id": 1, "name": "Taro"}, "assignee": null,
            "comments": [ { "id": 7, "created": "now-10m", "content": "x", "notifications": [] } ] },
          { "id": 101, "projectId": 10, "issueKey": "PROJ-2", "summary": "古い更新", "updated": "now-3d",
            "issueType": {"id": 1, "name": "タスク"}, "status": {"id": 1, "name": "完了"} } ] } ] })");
    const std::string fake_log = (home.path() / "fake.log").string();
    test::Process fake(test::build_binary("tools/fake_backlog/fake-backlog"),
                       {"--scenario", scenario_file.string()}, {}, fake_log);
    std::string announced;
    ASSERT_TRUE(test::wait_until(
        [&] {
            announced = std::filesystem::exists(fake_log) ? test::read_file(fake_log) : "";
            return announced.find("ca_file=") != std::string::npos;
        },
        20s))
        << announced;
    const std::string connect_to = value_of(announced, "connect_to");
    const std::string ca_file = value_of(announced, "ca_file");

    // A user who has set up one space and monitors one project (the key still in the file,
    // as an older version wrote it, so no keyring is needed here).
    test::write_file(home.config_dir() / "config.json", R"({
  "workspaces": [ { "space": "acme", "apiKey": "dev-key-1", "userId": 1, "domain": "backlog.jp" } ],
  "pollingInterval": 5
})");
    db::init_db();
    Json project{{"projectKey", "PROJ"}, {"id", 10}, {"name", "プロジェクト"}, {"space", "acme"}, {"notifyTarget", "all"}};
    db::save_project(project);

    test::Process dev(test::build_binary("kanvio-dev"), {"--connect-to", connect_to, "--ca-file", ca_file},
                      {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}, {"KANVIO_DEBUG", "1"}},
                      (home.path() / "dev.log").string());
    ASSERT_TRUE(test::wait_until([] { return db::get_last_sync("PROJ").has_value(); }, 30s))
        << test::read_file(home.path() / "dev.log");
    const auto unread = db::get_unread_issues();
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].issueKey, "PROJ-1");
    EXPECT_EQ(unread[0].summary, "新しい更新");
    EXPECT_EQ(unread[0].oldestUnreadCommentId, 7);
    EXPECT_TRUE(dev.running());
    // KANVIO_DEBUG shows the pass and its requests, never the key or a query.
    const std::string log = test::read_file(home.path() / "dev.log");
    EXPECT_NE(log.find("poller: Fetching [acme] PROJ"), std::string::npos) << log;
    EXPECT_NE(log.find("http: GET https://acme.backlog.jp/api/v2/issues 200 in "), std::string::npos) << log;
    EXPECT_EQ(log.find("dev-key-1"), std::string::npos);
    EXPECT_EQ(log.find("apiKey"), std::string::npos);
}
