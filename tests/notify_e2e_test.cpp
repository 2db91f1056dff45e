// kanvio-dev, black-box, against the fake service in this process and a recording
// notification server on a private bus: what a pass announces, and what a click opens.
#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Runs the program as a separate process against a fake service and compares the popups, sounds,
// opened addresses and unread issues that follow from its sync passes. The fixture first writes
// the config and the projects, and then a test starts the program. The test process and the
// program share one database: the sync marks the program stores there tell the test that a pass is
// over. Sounds and opened addresses are read from log files, and popups from the recording server.
fake::Json scenario() {
    // Every issue is updated by user 2 while the config names user 1, so none of these updates is
    // the user's own.
    auto issue = [](int id, int project, const char* key, const char* summary, const char* updated,
                    fake::Json comments) {
        return fake::Json{{"id", id},
                          {"projectId", project},
                          {"issueKey", key},
                          {"summary", summary},
                          {"issueType", {{"id", 1}, {"name", "バグ"}}},
                          {"status", {{"id", 1}, {"name", "未対応"}}},
                          {"updated", updated},
                          {"updatedUser", {{"id", 2}, {"name", "佐藤 花子"}}},
                          {"assignee", nullptr},
                          {"comments", std::move(comments)}};
    };
    auto comment = [](int id, const char* created) {
        return fake::Json{
            {"id", id}, {"created", created}, {"content", "c"}, {"notifications", fake::Json::array()}};
    };
    // Three of the four issues are recent enough to be announced; PROJ-3, three days old, must
    // stay silent. SUB-1 is newer than PROJ-2 (10 against 30 minutes) yet is announced after it,
    // which shows that the order goes by project first. The API key has to match the one in the
    // fixture's config.
    return {{"version", APP_VERSION},
            {"spaces",
             {{{"space", "acme"},
               {"domain", PRIMARY_DOMAIN},
               {"users", {{{"id", 1}, {"name", "山田 太郎"}, {"apiKey", "e2e-key"}}}},
               {"projects",
                {{{"id", 10}, {"projectKey", "PROJ"}, {"name", "P"}},
                 {{"id", 11}, {"projectKey", "SUB"}, {"name", "S"}}}},
               {"issues",
                {issue(100, 10, "PROJ-1", "ログインできない", "now-5m",
                       {comment(7, "now-5m"), comment(6, "now-3d")}),
                 issue(101, 10, "PROJ-2", "表示が遅い", "now-30m", fake::Json::array()),
                 issue(102, 10, "PROJ-3", "古い課題", "now-3d", fake::Json::array()),
                 issue(110, 11, "SUB-1", "<b>壊れた</b> & 直す", "now-10m", fake::Json::array())}}}}}};
}

const std::string VIEW = std::string("https://acme.") + PRIMARY_DOMAIN + "/view/";

class NotifyE2E : public ::testing::Test, public test::DevDesktop {
protected:
    void SetUp() override {
        test::app();
        // The notification setting is fixed in the config here, so a derived fixture has to choose
        // it before calling this method.
        test::write_file(home.config_dir() / "config.json", std::string(R"({
  "workspaces": [ { "space": "acme", "apiKey": "e2e-key", "userId": 1, "domain": ")") +
                                                                PRIMARY_DOMAIN + R"(" } ],
  "enableDesktopNotification": )" + (notifications ? "true" : "false") +
                                                                "\n}");
        db::init_db();
        // The projects are stored without a sync mark, which is what lets pass_done() take the
        // first marks it sees as the end of the first pass.
        for (const auto& [id, key] : {std::pair<int, const char*>{10, "PROJ"}, {11, "SUB"}}) {
            Json project{
                {"projectKey", key}, {"id", id}, {"name", key}, {"space", "acme"}, {"notifyTarget", "all"}};
            db::save_project(project);
        }
    }

    std::unique_ptr<test::Process> start() { return start_dev(fake); }

    // Until both projects carry a sync mark other than the ones given.
    bool pass_done(const std::optional<std::string>& proj_before = {},
                   const std::optional<std::string>& sub_before = {}) {
        return test::pump_until(
            [&] {
                const auto proj = db::get_last_sync("PROJ");
                const auto sub = db::get_last_sync("SUB");
                // With no arguments the old marks are empty, so any stored mark counts as new.
                // After a restart the earlier marks are still in the database, so they must be
                // passed in, or the wait would end before the new pass has run.
                return proj && sub && proj != proj_before && sub != sub_before;
            },
            30s);
    }

    // Read once, when SetUp() writes the config; a later change has no effect on the program.
    bool notifications = true;
    test::FakeService fake{scenario()};
};

class NotifyE2EOff : public NotifyE2E {
protected:
    void SetUp() override {
        // Has to come before the base SetUp(), which writes this value into the config.
        notifications = false;
        NotifyE2E::SetUp();
    }
};

} // namespace

TEST_F(NotifyE2E, ThreeNewUpdatesRaiseThreeNotificationsInOrderAndAClickOpensTheIssue) {
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    auto dev = start();
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() >= 3; }, 30s)) << dev_output();
    ASSERT_TRUE(pass_done()) << dev_output();
    // The wait above ends at the third popup, so this pause leaves time for a surplus one, such as
    // PROJ-3's, before the exact count is checked.
    test::pump_for(500ms);
    ASSERT_EQ(server.calls.size(), 3u);

    // The pass's order: PROJ's issues newest first, then SUB's.
    const std::pair<QString, QString> expected[] = {
        {"更新: PROJ", "PROJ-1: ログインできない"},
        {"更新: PROJ", "PROJ-2: 表示が遅い"},
        {"更新: SUB", "SUB-1: &lt;b&gt;壊れた&lt;/b&gt; &amp; 直す"}, // the server reads markup
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& call = server.calls[i];
        EXPECT_EQ(call.app_name, "Kanvio");
        EXPECT_EQ(call.summary, expected[i].first);
        EXPECT_EQ(call.body, expected[i].second);
        EXPECT_EQ(call.actions, (QStringList{"default", "Backlogで開く", "open", "Backlogで開く"}));
        EXPECT_EQ(call.hints.value("desktop-entry").toString(), "kanvio");
        EXPECT_TRUE(call.hints.value("suppress-sound").toBool());
        EXPECT_EQ(call.expire_timeout, -1);
        EXPECT_EQ(call.app_icon, "");
    }
    // One line per popup: the sound is played by the program itself, which is why each popup asks
    // the server to suppress its own.
    EXPECT_EQ(test::lines_of(sound_log).size(), 3u);
    EXPECT_EQ(db::get_unread_issues().size(), 3u);

    // A click on the popup, the action, and a click again: each opens its issue, with the
    // anchor of the oldest new comment where there is one.
    server.invoke_action(server.calls[0].id, "default");
    server.invoke_action(server.calls[1].id, "open");
    server.invoke_action(server.calls[2].id, "default");
    ASSERT_TRUE(test::pump_until([&] { return test::lines_of(open_log).size() >= 3; }, 10s)) << dev_output();
    // PROJ-1 has comments 7 and 6, but 6 is three days old, so the anchor names 7. The other two
    // have no comments and open without an anchor.
    EXPECT_EQ(test::lines_of(open_log),
              (std::vector<std::string>{VIEW + "PROJ-1#comment-7", VIEW + "PROJ-2", VIEW + "SUB-1"}));

    // The next start's first pass finds nothing new: no popup, no sound.
    const auto proj_mark = db::get_last_sync("PROJ");
    const auto sub_mark = db::get_last_sync("SUB");
    // Killing comes first because the assignment below starts the new process before it releases
    // the old one, and two would otherwise run at once. It also means that what prevents repeated
    // popups must already be in the database, not saved on exit.
    dev->kill_hard();
    dev = start();
    ASSERT_TRUE(pass_done(proj_mark, sub_mark)) << dev_output();
    test::pump_for(1s);
    EXPECT_EQ(server.calls.size(), 3u);
    EXPECT_EQ(test::lines_of(sound_log).size(), 3u);
    EXPECT_TRUE(dev->running());
}

TEST_F(NotifyE2EOff, WithDesktopNotificationsOffTheUnreadListFillsWithoutPopupOrSound) {
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    auto dev = start();
    // No popup will come to wait for, so the sync marks are the sign that the pass has run.
    ASSERT_TRUE(pass_done()) << dev_output();
    test::pump_for(1s);
    // The unread list still gets its three issues: the setting silences popups and sounds, not the
    // recording of updates.
    EXPECT_EQ(db::get_unread_issues().size(), 3u);
    EXPECT_TRUE(server.calls.empty());
    EXPECT_TRUE(test::lines_of(sound_log).empty());
}

TEST_F(NotifyE2E, WithoutANotificationServerTheProgramKeepsWorkingAndStillSounds) {
    // No notification server was created on the private bus, so the sounds have to come without
    // any popup being accepted.
    auto dev = start();
    ASSERT_TRUE(pass_done()) << dev_output();
    ASSERT_TRUE(test::pump_until([&] { return test::lines_of(sound_log).size() >= 3; }, 10s)) << dev_output();
    test::pump_for(500ms);
    // The parentheses build three equal entries, so the sound's name is checked as well as the
    // number of sounds.
    EXPECT_EQ(test::lines_of(sound_log), (std::vector<std::string>(3, "dialog-information")));
    EXPECT_EQ(db::get_unread_issues().size(), 3u);
    EXPECT_TRUE(dev->running());
    EXPECT_EQ(dev_output().find("Notif"), std::string::npos) << "nothing is logged for the missing server";
}
