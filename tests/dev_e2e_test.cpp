// kanvio-dev against a running fake-backlog, both as separate processes.
#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/dev_desktop.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

TEST(DevE2E, KanvioDevPollsARunningFakeServiceAndFillsTheStore) {
    test::DevDesktop desktop;
    const auto& home = desktop.home;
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
    test::FakeProcess fake(scenario_file, home.path() / "fake.log");
    ASSERT_TRUE(fake.up()) << fake.log();

    // A user who has set up one space and monitors one project (the key still in the file,
    // as an older version wrote it, so no keyring is needed here).
    test::write_file(home.config_dir() / "config.json", R"({
  "workspaces": [ { "space": "acme", "apiKey": "dev-key-1", "userId": 1, "domain": "backlog.jp" } ],
  "pollingInterval": 5
})");
    db::init_db();
    Json project{{"projectKey", "PROJ"}, {"id", 10}, {"name", "プロジェクト"}, {"space", "acme"}, {"notifyTarget", "all"}};
    db::save_project(project);

    const auto dev = desktop.start_dev(fake.connect_to(), fake.ca_file(), {.env = {{"KANVIO_DEBUG", "1"}}});
    ASSERT_TRUE(test::wait_until([] { return db::get_last_sync("PROJ").has_value(); }, 30s))
        << desktop.dev_output();
    const auto unread = db::get_unread_issues();
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].issueKey, "PROJ-1");
    EXPECT_EQ(unread[0].summary, "新しい更新");
    EXPECT_EQ(unread[0].oldestUnreadCommentId, 7);
    EXPECT_TRUE(dev->running());
    // KANVIO_DEBUG shows the pass and its requests, never the key or a query.
    const std::string log = desktop.dev_output();
    EXPECT_NE(log.find("poller: Fetching [acme] PROJ"), std::string::npos) << log;
    EXPECT_NE(log.find("http: GET https://acme.backlog.jp/api/v2/issues 200 in "), std::string::npos) << log;
    EXPECT_EQ(log.find("dev-key-1"), std::string::npos);
    EXPECT_EQ(log.find("apiKey"), std::string::npos);
}
