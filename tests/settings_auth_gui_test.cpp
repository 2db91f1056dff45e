// Authenticating the workspaces against the fake service over TLS, and how failures read.
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/base/build_settings.hpp"
#include "core/service/http_client.hpp"
#include "core/store/db.hpp"
#include "support/closed_port.hpp"
#include "support/fake_service.hpp"
#include "support/settings_fixture.hpp"
#include "ui/main_window.hpp"
#include "ui/settings/workspaces.hpp"

using namespace kanvio;
using namespace std::chrono_literals;
using test::workspace;

namespace {

// Drives the settings window's authentication button against a local fake service and checks what
// a run leaves behind: the requests sent, the config file, the key store, the monitored projects
// in the database, and the message box. Most tests open the window with prepared workspaces, press
// the button and pump the event loop until it is enabled again, because the run goes on after the
// click returns. The fixture's window and controller talk to the fake, so they have to be torn
// down first. The last test needs no window and checks only how a fault becomes a message.
const std::string PRIMARY = PRIMARY_DOMAIN;
const std::string SECONDARY = SECONDARY_DOMAIN;

// The fake is a member of this class while the window and the controller belong to the base, so by
// C++ destruction order the fake would go first. TearDown() resets the other two by hand to turn
// that round.
class AuthTest : public test::SettingsFixture {
protected:
    void TearDown() override {
        // The window and the controller's workers go before the fake service does.
        window.reset();
        controller.reset();
    }

    QPushButton* auth_btn() { return find<QPushButton>("auth_btn"); }
    // The button is disabled during a run, so its enabled state is the only sign of the end that
    // the tests wait for.
    bool idle() { return auth_btn()->isEnabled(); }
    // Presses the button and waits for the run to end.
    void authenticate() {
        // The click disables the button before it returns; otherwise the wait below would see it
        // enabled and end at once. A failed ASSERT here leaves only this helper, and the calling
        // test goes on.
        auth_btn()->click();
        ASSERT_TRUE(test::pump_until([this] { return idle(); }, 30s)) << "the button never came back";
    }

    // With the default key both workspaces succeed. A wrong second key gives a run whose first
    // workspace succeeds and whose second fails.
    Config two_spaces(const std::string& second_key = test::SECONDARY_API_KEY) {
        Config c = DEFAULT_CONFIG();
        c["workspaces"] = Json::array(
            {workspace(test::SPACE, test::API_KEY), workspace(test::SECONDARY_SPACE, second_key)});
        return c;
    }

    // Puts a project into the store directly, without the window, so that a test can tell whether
    // a run cleared it.
    static void monitor(const char* key, std::int64_t id) {
        Json p{
            {"projectKey", key}, {"id", id}, {"name", key}, {"space", test::SPACE}, {"notifyTarget", "all"}};
        db::save_project(p);
    }

    test::FakeService svc;
};

std::vector<std::string> project_keys() {
    std::vector<std::string> keys;
    for (const auto& p : db::get_all_projects())
        keys.push_back(p.projectKey);
    return keys;
}

} // namespace

TEST_F(AuthTest, TwoWorkspacesArePacedSavedWithDomainAndUserAndTheMonitoredProjectsCleared) {
    db::init_db();
    monitor(test::PROJECT_KEY, test::PROJECT_ID);
    open(two_spaces());
    // Counting starts after the window is open, so the five requests below belong to the run
    // alone.
    svc->reset_counters();

    auth_btn()->click();
    // Checked before any event is pumped: the click itself must disable the button and change its
    // text.
    EXPECT_FALSE(auth_btn()->isEnabled());
    EXPECT_EQ(auth_btn()->text(), "認証中...");
    ASSERT_TRUE(test::pump_until([this] { return idle(); }, 30s));
    EXPECT_EQ(auth_btn()->text(), "全組織を認証してプロジェクト一覧を取得");

    // User of A, projects of A, user of B (the primary has no such space, the secondary
    // answers), projects of B; half a second before each but the first and the fallback.
    const auto sent = svc->requests();
    // Fatal on purpose, since the loops below index sent[0] to sent[4].
    ASSERT_EQ(sent.size(), 5u);
    const std::string acme = std::string(test::SPACE) + "." + PRIMARY;
    const std::string globex_primary = std::string(test::SECONDARY_SPACE) + "." + PRIMARY;
    const std::string globex = std::string(test::SECONDARY_SPACE) + "." + SECONDARY;
    const std::pair<std::string, std::string> expected[] = {{acme, "/api/v2/users/myself"},
                                                            {acme, "/api/v2/projects"},
                                                            {globex_primary, "/api/v2/users/myself"},
                                                            {globex, "/api/v2/users/myself"},
                                                            {globex, "/api/v2/projects"}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].host, expected[i].first) << i;
        EXPECT_EQ(sent[i].path, expected[i].second) << i;
    }
    // Time between a request and the one before it: gap(1) runs from A's user request to A's
    // project request, and gap(3) from the primary's answer for B to the retry on the secondary.
    const auto gap = [&](std::size_t i) { return sent[i].at - sent[i - 1].at; };
    // Index 3 is left out because it is the fallback. The bound sits 10 ms under the half second,
    // which leaves room for small timing differences.
    for (std::size_t i : {1u, 2u, 4u})
        EXPECT_GE(gap(i), 490ms) << "pause before request " << i;
    // A pause of half a second here would exceed 400 ms and fail.
    EXPECT_LT(gap(3), 400ms) << "the domain fallback is not paced";

    const Json f = file();
    const Json expected_ws =
        Json::array({Json{{"space", test::SPACE}, {"userId", 1}, {"domain", PRIMARY}},
                     Json{{"space", test::SECONDARY_SPACE}, {"userId", 1}, {"domain", SECONDARY}}});
    // The whole array is compared, so an extra field, such as an API key left in a workspace,
    // fails too.
    EXPECT_EQ(f["workspaces"], expected_ws);
    // Two projects come from the first space and one from the second, which is why index 2 is the
    // one checked for the secondary domain.
    ASSERT_EQ(f["all_projects"].size(), 3u);
    EXPECT_EQ(f["all_projects"][0]["projectKey"], test::PROJECT_KEY);
    EXPECT_EQ(f["all_projects"][0]["space"], test::SPACE);
    EXPECT_EQ(f["all_projects"][0]["domain"], PRIMARY);
    EXPECT_EQ(f["all_projects"][2]["projectKey"], "OPS");
    EXPECT_EQ(f["all_projects"][2]["space"], test::SECONDARY_SPACE);
    EXPECT_EQ(f["all_projects"][2]["domain"], SECONDARY);
    // Searches the raw text of the file, so the key is found under whatever field it might be
    // written.
    EXPECT_EQ(test::read_file(home.config_dir() / "config.json").find(test::API_KEY), std::string::npos);
    EXPECT_EQ(home.keys().read(test::SECONDARY_SPACE), test::SECONDARY_API_KEY);
    EXPECT_TRUE(project_keys().empty()) << "monitored projects are cleared";

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "info");
    EXPECT_EQ(boxes.shown[0].title, "認証成功");
    EXPECT_EQ(boxes.shown[0].text, "2組織から3件を取得しました。\n監視対象を再登録してください。");
    ASSERT_EQ(saved.size(), 1u) << "applied once";
    EXPECT_EQ(saved[0]["all_projects"], f["all_projects"]);
    EXPECT_EQ(find_all<QComboBox>("project_select").size(), 1) << "the selector offers the fresh list";
    EXPECT_EQ(find<QComboBox>("project_select")->count(), 3);
}

TEST_F(AuthTest, ASuccessfulRunRestartsThePollerUnlessPaused) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "polling");
        Config c = two_spaces();
        // Leaves one workspace, since a single success is enough to decide about the poller.
        c["workspaces"].erase(1);
        c["isPollingPaused"] = paused;
        open(c);
        // Opening the window does not start the poller, so a poller running after authenticate()
        // was started by the run.
        EXPECT_FALSE(controller->poller().running());
        authenticate();
        EXPECT_EQ(controller->poller().running(), !paused);
        EXPECT_EQ(controller->settings().workspaces().at(0).domain, PRIMARY);
    }
}

using test::ClosedPort;

TEST_F(AuthTest, FailuresGiveTheirMessageChangeNothingAndLeaveTheButtonIdle) {
    // Lives for the whole test, because the last case captures it by reference and needs the port
    // held until its run is over.
    ClosedPort closed_port;
    struct Case {
        const char* name;
        Json workspaces;
        std::function<void(test::FakeService&)> arrange;
        std::string message_start;
    };
    const std::string not_found = "スペース名が見つかりません。\n入力内容を確認してください。\n（例: myorg." +
                                  PRIMARY + " → 「myorg」）";
    const std::string bad_key = "APIキーが無効または権限がありません。\nAPIキーを確認してください。";
    const Case cases[] = {
        {"unknown space", Json::array({workspace("nosuch", "SECRET-KEY-1")}), [](auto&) {}, not_found},
        // globex answers on the secondary only, so its 401 is the last answer.
        {"wrong key", Json::array({workspace(test::SECONDARY_SPACE, "SECRET-KEY-2")}), [](auto&) {}, bad_key},
        {"second space fails",
         Json::array(
             {workspace(test::SPACE, test::API_KEY), workspace(test::SECONDARY_SPACE, "SECRET-KEY-4")}),
         [](auto&) {}, bad_key},
        // Last: the fake stays stopped, and its requests go to a port this test holds without
        // listening (a port merely freed could be taken by another test's fake meanwhile).
        {"unreachable", Json::array({workspace(test::SPACE, "SECRET-KEY-3")}),
         [&closed_port](test::FakeService& s) {
             // The CA path is copied while the fake is still up, then passed on with the held
             // port, so only the address of the service changes.
             const std::string ca = s->ca_file();
             s->stop();
             http::set_transport_override({"127.0.0.1:" + std::to_string(closed_port.port()), ca});
         },
         "認証に失敗しました。\n"},
    };
    // The order of the cases matters: the last one stops the shared fake, and a case after it
    // would have no service to ask.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::init_db();
        // Each case starts with KEEP as the only monitored project, whatever the case before it
        // left.
        db::clear_projects();
        monitor("KEEP", 99);
        Config config = DEFAULT_CONFIG();
        config["workspaces"] = c.workspaces;
        // An old project list in the file makes a failed run that overwrites or empties it show up
        // in the byte comparison.
        config["all_projects"] =
            Json::array({Json{{"id", 99}, {"name", "old"}, {"projectKey", "KEEP"}, {"space", "x"}}});
        open(config);
        // Taken after open(), so that only what the run itself does can make a difference.
        const std::string before = file_bytes();
        const auto keys_before = home.keys().list();
        boxes.shown.clear();
        c.arrange(svc);

        authenticate();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "error");
        EXPECT_EQ(boxes.shown[0].title, "認証エラー");
        // rfind with position 0 is a "starts with" test. The unreachable case gives only its first
        // line, as the rest of its text is not fixed here.
        EXPECT_EQ(boxes.shown[0].text.rfind(c.message_start, 0), 0u) << boxes.shown[0].text;
        // The wrong keys all begin with SECRET-KEY, so one search covers each case's key.
        EXPECT_EQ(boxes.shown[0].text.find("SECRET-KEY"), std::string::npos);
        EXPECT_EQ(file_bytes(), before);
        EXPECT_EQ(home.keys().list(), keys_before);
        // In the "second space fails" case the first space has already answered, yet the monitored
        // projects are still there: they go only when the whole run succeeds.
        EXPECT_EQ(project_keys(), std::vector<std::string>{"KEEP"});
        EXPECT_TRUE(saved.empty());
        EXPECT_EQ(auth_btn()->text(), "全組織を認証してプロジェクト一覧を取得");
    }
}

TEST_F(AuthTest, AWorkspaceHandledBeforeAFailureKeepsItsUserIdForTheNextRemoval) {
    open(two_spaces("wrong-key"));
    authenticate();
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Removing the failed row saves the first one, whose user was found before the failure.
    find_all<QPushButton>("workspace_remove")[1]->click();
    QApplication::processEvents();
    // The user id is kept in memory although the failed run wrote nothing to the file. The exact
    // comparison also shows that no domain is saved for this row.
    EXPECT_EQ(file()["workspaces"], Json::array({Json{{"space", test::SPACE}, {"userId", 1}}}));
}

TEST_F(AuthTest, WithoutACompleteRowNothingStarts) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({workspace("acme", "")});
    open(c);
    svc->reset_counters();
    auth_btn()->click();
    // No events are pumped before this check: an incomplete row is refused inside the click, so
    // the button is never left disabled.
    EXPECT_TRUE(idle());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "error");
    EXPECT_EQ(boxes.shown[0].title, "エラー");
    EXPECT_EQ(boxes.shown[0].text, "スペース名とAPIキーを入力してください");
    // The condition is never true, so this just runs the event loop for 300 ms and gives a request
    // sent by mistake time to arrive.
    test::pump_until([] { return false; }, 300ms);
    EXPECT_TRUE(svc->requests().empty());
}

TEST_F(AuthTest, ClosingTheWindowWhileARunIsUnderWayStillSavesItsResult) {
    open(two_spaces());
    db::init_db();
    monitor(test::PROJECT_KEY, test::PROJECT_ID);
    // Holds the project request for 800 ms, so the run is still going when the window is destroyed
    // below.
    svc->set_fault("/api/v2/projects", {.delay_ms = 800});
    auth_btn()->click();
    ASSERT_TRUE(test::pump_until([this] { return !svc->requests().empty(); }, 10s));
    window->close();
    window.reset(); // the window is gone; its run is not

    // There is no button left to watch, so the wait is for the saved settings to be reported.
    ASSERT_TRUE(test::pump_until([this] { return !saved.empty(); }, 30s));
    EXPECT_EQ(file()["all_projects"].size(), 3u);
    EXPECT_EQ(file()["workspaces"][1]["domain"], SECONDARY);
    EXPECT_TRUE(project_keys().empty());
    EXPECT_TRUE(boxes.shown.empty()) << "no box over a window that is gone";
}

TEST_F(AuthTest, QuittingStopsARunInTheMiddleAndSavesNothing) {
    open(two_spaces());
    const std::string before = file_bytes();
    svc->set_fault("/api/v2/projects", {.delay_ms = 20000});
    auth_btn()->click();
    // The second request is the first space's project list, which the fake holds for 20 s. The
    // shutdown therefore meets a worker in the middle of a request.
    ASSERT_TRUE(test::pump_until([this] { return svc->requests().size() >= 2; }, 10s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(controller->shutdown()) << "the worker was joined";
    // Far below the 20 s delay, so the request must have been cut short and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Gives a result still queued for the event loop the chance to arrive, which the checks below
    // would then catch.
    test::pump_until([] { return false; }, 300ms);
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(saved.empty());
}

TEST_F(AuthTest, ANewUserGetsUpdatesWithoutAHandMadeFile) {
    // A first start: the default file, no workspace, no project.
    save_config(DEFAULT_CONFIG());
    // Stored in the fixture's member so that TearDown() releases it. The main window below is
    // local and refers to it, so it is destroyed first, at the end of the test body.
    controller = std::make_unique<ui::AppController>(load_config());
    ui::BacklogApp app(*controller);
    app.show();
    app.findChild<QAbstractButton*>("settings_button")->click();
    auto* settings = app.findChild<ui::SettingsWindow*>("SettingsWindow");
    ASSERT_NE(settings, nullptr);
    auto* space = settings->findChild<QLineEdit*>("workspace_space");
    auto* key = settings->findChild<QLineEdit*>("workspace_api_key");
    type_into(space, test::SPACE);
    type_into(key, test::API_KEY);
    auto* auth = settings->findChild<QPushButton*>("auth_btn");
    auth->click();
    ASSERT_TRUE(test::pump_until([&] { return auth->isEnabled(); }, 30s));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "認証成功");

    auto* select = settings->findChild<QComboBox*>("project_select");
    ASSERT_NE(select, nullptr);
    // findText gives -1 for a missing label, which would select nothing; the count of stored
    // projects below would then fail.
    select->setCurrentIndex(select->findText("[acme] プロジェクト (PROJ)"));
    settings->findChild<QPushButton*>("add_project")->click();
    settings->close();
    EXPECT_EQ(db::get_all_projects().size(), 1u);

    app.findChild<QAbstractButton*>("check_now_button")->click();
    // Unread issues can only come from a check that used the domain, user id, key and project set
    // up through the window above.
    ASSERT_TRUE(test::pump_until([] { return db::get_unread_count() > 0; }, 30s));
    const Json f = file();
    EXPECT_EQ(f["workspaces"][0]["domain"], PRIMARY);
    EXPECT_EQ(f["workspaces"][0]["userId"], 1);
    EXPECT_EQ(home.keys().read(test::SPACE), test::API_KEY);
    // Stops the workers while the main window still exists.
    controller->shutdown();
}

TEST(AuthMessage, TheFaultDecidesAndTheTextIsOnlyShown) {
    const std::string not_found_start = "スペース名が見つかりません。";
    const std::string bad_key = "APIキーが無効または権限がありません。\nAPIキーを確認してください。";
    struct Case {
        FaultKind fault;
        std::string detail;
        std::string expected_start;
    };
    // The two Unreachable cases differ only in whether the detail is empty, and that alone selects
    // between the connection advice and the short reason.
    const Case cases[] = {
        {FaultKind::SpaceNotFound,
         "404 Client Error: Not Found for url: https://x.backlog.jp/api/v2/users/myself", not_found_start},
        {FaultKind::KeyRefused, "401 Client Error: Unauthorized for url: https://team404.backlog.com/",
         bad_key},
        // The failure's own English is never shown: the fault is named in the program's words.
        {FaultKind::ServiceError, "500 Server Error: Internal Server Error",
         "認証に失敗しました。\nサービスがエラーを返しています"},
        // Digits in a text decide nothing: only the fault does.
        {FaultKind::Other, "failure mentions 404 and 401", "認証に失敗しました。\n確認できませんでした"},
        {FaultKind::Unreachable, "",
         "接続エラーが発生しました。\nスペース名とネットワーク接続を確認してください。"},
        {FaultKind::Unreachable, "Could not connect", "認証に失敗しました。\n接続できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const std::string m = ui::auth_error_message(c.fault, c.detail).toStdString();
        EXPECT_EQ(m.rfind(c.expected_start, 0), 0u) << m;
    }
    // Compared in full here, because the table above checks only how each message begins.
    EXPECT_EQ(ui::auth_error_message(FaultKind::SpaceNotFound, "").toStdString(),
              "スペース名が見つかりません。\n入力内容を確認してください。\n（例: myorg." + PRIMARY +
                  " → 「myorg」）");
}
