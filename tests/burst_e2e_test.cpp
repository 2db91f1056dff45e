// kanvio-dev, black-box, against the fake service and a recording notification server: a
// pass that finds many new updates files them all but raises the first five one by one and
// one summary for the rest, with one sound each; a click on the summary opens no browser.
#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// `count` issues of PROJ changed within the last day, the newest first, none with comments.
fake::Json scenario(int count) {
    fake::Json issues = fake::Json::array();
    for (int i = 1; i <= count; ++i)
        issues.push_back(fake::Json{{"id", 1000 + i},
                                    {"projectId", 10},
                                    {"issueKey", "PROJ-" + std::to_string(i)},
                                    {"summary", "件名 " + std::to_string(i)},
                                    {"issueType", {{"id", 1}, {"name", "バグ"}}},
                                    {"status", {{"id", 1}, {"name", "未対応"}}},
                                    {"updated", "now-" + std::to_string(60 + i) + "s"},
                                    {"updatedUser", {{"id", 2}, {"name", "佐藤 花子"}}},
                                    {"assignee", nullptr},
                                    {"comments", fake::Json::array()}});
    return {{"version", APP_VERSION},
            {"spaces",
             {{{"space", "acme"},
               {"domain", PRIMARY_DOMAIN},
               {"users", {{{"id", 1}, {"name", "山田 太郎"}, {"apiKey", "e2e-key"}}}},
               {"projects", {{{"id", 10}, {"projectKey", "PROJ"}, {"name", "P"}}}},
               {"issues", std::move(issues)}}}}};
}

class BurstE2E : public ::testing::TestWithParam<int>, public test::DevDesktop {
protected:
    void SetUp() override {
        test::app();
        test::write_file(
            home.config_dir() / "config.json",
            std::string(
                R"({ "workspaces": [ { "space": "acme", "apiKey": "e2e-key", "userId": 1, "domain": ")") +
                PRIMARY_DOMAIN + R"(" } ], "enableDesktopNotification": true, "pollingInterval": 30 })");
        db::init_db();
        Json project{
            {"projectKey", "PROJ"}, {"id", 10}, {"name", "P"}, {"space", "acme"}, {"notifyTarget", "all"}};
        db::save_project(project);
    }

    std::unique_ptr<test::Process> start() {
        // A short interval only caps the pacing pauses, so a thousand comment lists take
        // seconds; the passes after the first find nothing new.
        return start_dev(fake, {.args = {"--poll-interval-ms", "20"}});
    }

    test::FakeService fake{scenario(GetParam())};
};

} // namespace

TEST_P(BurstE2E, APassFilesEveryUpdateButRaisesAtMostFivePopupsAndOneSummary) {
    const int updates = GetParam();
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    auto dev = start();
    ASSERT_TRUE(test::pump_until(
        [&] { return db::get_unread_issues().size() >= static_cast<std::size_t>(updates); }, 120s))
        << dev_output();
    const std::size_t popups = updates > 5 ? 6u : static_cast<std::size_t>(updates);
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() >= popups; }, 30s)) << dev_output();
    // Further passes find nothing new: nothing more is raised or played.
    test::pump_for(2s);
    ASSERT_EQ(server.calls.size(), popups);
    EXPECT_EQ(test::lines_of(sound_log).size(), popups);
    EXPECT_EQ(db::get_unread_issues().size(), static_cast<std::size_t>(updates));

    // The first five in the pass's order (newest first), one by one.
    for (std::size_t i = 0; i < std::min<std::size_t>(popups, 5); ++i) {
        EXPECT_EQ(server.calls[i].summary, "更新: PROJ");
        EXPECT_EQ(server.calls[i].body, QString::fromUtf8("PROJ-%1: 件名 %1").arg(i + 1));
    }
    if (updates <= 5) return;
    const auto& summary = server.calls[5];
    EXPECT_EQ(summary.summary, QString::fromUtf8("ほか %1 件の更新").arg(updates - 5));
    EXPECT_EQ(summary.body, "未読一覧ですべて確認できます");
    EXPECT_EQ(summary.actions, (QStringList{"default", "未読一覧を開く", "open", "未読一覧を開く"}));
    EXPECT_TRUE(summary.hints.value("suppress-sound").toBool());

    // Its click and its action open the unread list, never a browser; an update's click still
    // opens its issue.
    server.invoke_action(summary.id, "default");
    server.invoke_action(summary.id, "open");
    server.invoke_action(server.calls[0].id, "default");
    ASSERT_TRUE(test::pump_until([&] { return !test::lines_of(open_log).empty(); }, 10s)) << dev_output();
    test::pump_for(500ms);
    EXPECT_EQ(test::read_file(open_log), std::string("https://acme.") + PRIMARY_DOMAIN + "/view/PROJ-1\n");
    EXPECT_TRUE(dev->running());
}

INSTANTIATE_TEST_SUITE_P(Updates, BurstE2E, ::testing::Values(3, 40, 1000),
                         [](const auto& p) { return std::to_string(p.param) + "Updates"; });
