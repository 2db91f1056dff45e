// kanvio-dev, black-box, with the fake service, a recording notification server and a real
// notification area (trayer): a space that cannot be checked is never silent. The status
// line's names (as its accessible interface gives them to screen readers) and the tray's
// tooltips come from kanvio-dev's --ui-log; passes are started from the tray menu.
#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "platform/system_credential_store.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"
#include "support/secret_service_lock.hpp"
#include "support/x11_tray.hpp"
#include "support/x11_windows.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

const std::string ACME_HOST = std::string(test::SPACE) + "." + PRIMARY_DOMAIN;
const std::string STATUS_PREFIX = "status\t";
const std::string TRAY_PREFIX = "tray\t";

std::vector<std::string> lines_of(const std::filesystem::path& file, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : test::lines_of(file))
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

class HealthE2E : public ::testing::Test, public test::DevDesktop {
protected:
    void SetUp() override {
        if (!headless_session()) GTEST_SKIP() << "needs the X server of tests/run-headless";
        test::app();
        db::init_db();
    }

    // Where acme's key lives: in the file, or in the session's keyring as the program keeps it.
    enum class KeyIn { File, Keyring };

    void configure(const std::string& acme_key, bool with_globex, KeyIn key_in = KeyIn::File,
                   bool with_sub = false) {
        std::string key_member = R"(", "apiKey": ")" + acme_key;
        if (key_in == KeyIn::Keyring) {
            platform::make_system_credential_store()->write(test::SPACE, acme_key);
            key_member.clear();
        }
        std::string spaces = std::string(R"({ "space": ")") + test::SPACE + key_member +
                             R"(", "userId": 1, "domain": ")" + PRIMARY_DOMAIN + R"(" })";
        if (with_globex)
            spaces += std::string(R"(, { "space": ")") + test::SECONDARY_SPACE + R"(", "apiKey": ")" +
                      test::SECONDARY_API_KEY + R"(", "userId": 1, "domain": ")" + SECONDARY_DOMAIN + R"(" })";
        test::write_file(home.config_dir() / "config.json", "{ \"workspaces\": [ " + spaces + " ] }");
        Json proj{{"projectKey", test::PROJECT_KEY}, {"id", test::PROJECT_ID}, {"name", "P"},
                  {"space", test::SPACE},            {"notifyTarget", "all"}};
        db::save_project(proj);
        if (with_sub) {
            Json sub{{"projectKey", "SUB"},
                     {"id", test::OTHER_PROJECT_ID},
                     {"name", "S"},
                     {"space", test::SPACE},
                     {"notifyTarget", "all"}};
            db::save_project(sub);
        }
        if (with_globex) {
            Json ops{{"projectKey", "OPS"},   {"id", 20}, {"name", "O"}, {"space", test::SECONDARY_SPACE},
                     {"domain", SECONDARY_DOMAIN}, {"notifyTarget", "all"}};
            db::save_project(ops);
        }
    }

    void TearDown() override {
        // The session's keyring outlives the test: leave it unlocked and without our entry.
        if (std::getenv("KANVIO_HEADLESS_SESSION") == nullptr) return;
        if (test::default_collection_locked()) test::unlock_default_collection();
        try {
            platform::make_system_credential_store()->remove(test::SPACE);
        } catch (const std::exception&) {
            // nothing stored
        }
    }

    // A restart keeps the notification area: a new program in the same desktop.
    void start(const std::vector<std::string>& extra_args = {}) {
        dev.reset();
        ASSERT_TRUE(start_tray()) << "trayer did not start";
        dev = start_dev(fake,
                        {.platform = "xcb", .args = extra_args, .env = {{"KANVIO_DEBUG", debug ? "1" : ""}}});
        ASSERT_TRUE(test::pump_until([&] { return test::tray_icon_of(dev->pid()) != 0; }, 20s))
            << "no tray icon\n"
            << dev_output();
    }

    // The texts the status line showed after passes (not "確認中...").
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (auto& s : lines_of(ui_log, STATUS_PREFIX))
            if (s != "確認中...") out.push_back(s);
        return out;
    }
    std::vector<std::string> tooltips() { return lines_of(ui_log, TRAY_PREFIX); }

    bool wait_for_reports(std::size_t n) {
        return test::pump_until([&] { return reports().size() >= n; }, 30s);
    }

    // "今すぐ確認" from the tray menu, as a user would, and the pass's report.
    void check_now() {
        const std::size_t before = reports().size();
        const unsigned long icon = test::tray_icon_of(dev->pid());
        ASSERT_NE(icon, 0u);
        test::pump_for(600ms); // apart from the last click, so no double click
        ASSERT_TRUE(test::click(icon, 3));
        ASSERT_TRUE(test::pump_until([&] { return test::popup_of(dev->pid()) != 0; }, 5s)) << "no menu";
        ASSERT_TRUE(test::press_keys({"Down", "Down", "Return"}));
        ASSERT_TRUE(wait_for_reports(before + 1)) << dev_output();
    }

    std::vector<test::NotifyCall> health_calls(test::NotificationServer& server) {
        std::vector<test::NotifyCall> out;
        for (const auto& c : server.calls)
            if (!c.summary.startsWith("更新: ")) out.push_back(c);
        return out;
    }

    bool debug = false; // KANVIO_DEBUG=1 for kanvio-dev
    test::FakeService fake;
    std::unique_ptr<test::Process> dev;
};

void set_acme_key(fake::FakeBacklog& f, const std::string& key) {
    f.update([&](fake::Json& s) {
        for (auto& space : s["spaces"])
            if (space["space"] == test::SPACE) space["users"][0]["apiKey"] = key;
    });
}

// A 429 for every request to acme, whose limit resets `reset_in` from now on the service's
// clock; `times` requests get it (-1: until the faults are cleared).
void limit_acme(fake::FakeBacklog& f, std::chrono::seconds reset_in, int times) {
    const auto reset =
        std::chrono::duration_cast<std::chrono::seconds>((f.now() + reset_in).time_since_epoch());
    fake::Fault limited;
    limited.status = 429;
    limited.times = times;
    limited.headers = {{"X-RateLimit-Limit", "150"},
                       {"X-RateLimit-Remaining", "0"},
                       {"X-RateLimit-Reset", std::to_string(reset.count())}};
    f.set_fault(ACME_HOST, "/", limited);
}

struct StateCase {
    const char* name;
    std::function<void()> make_fail;
    std::function<void()> mend;
    const char* status;      // what the status line starts with while failing
    std::size_t told_at;     // the failing pass (1-based) after which the one notification came; 0: never
    std::size_t failing = 3; // failing passes before the mend
    // A project of the failing space that still answers: its update arrives meanwhile.
    const char* answering_project = nullptr;
};

std::size_t count_of(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
}

class HealthStates : public HealthE2E {
protected:
    std::vector<std::string> summaries() {
        std::vector<std::string> out;
        for (const auto& c : server->calls)
            out.push_back(c.summary.toStdString());
        return out;
    }

    // Runs each case after a pass in which every space answered: the failing passes, then
    // the mend and the pass that answers again. Passes may also come from kanvio-dev's own
    // loop, so each check waits for the report it expects rather than counting on order.
    void run(const std::vector<StateCase>& cases, const std::vector<std::string>& dev_args = {}) {
        server = std::make_unique<test::NotificationServer>(bus.address());
        ASSERT_TRUE(server->registered());
        start(dev_args);
        ASSERT_TRUE(wait_for_reports(1)) << dev_output();
        ASSERT_TRUE(test::pump_until([&] { return starts_with(reports().back(), "最終確認: "); }, 30s))
            << reports().back();
        std::string last_good = reports().back();

        for (const StateCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::size_t calls_before = health_calls(*server).size();
            const std::size_t reports_before = reports().size();
            c.make_fail();
            std::size_t first_failing = 0;
            for (std::size_t pass = 1; pass <= c.failing; ++pass) {
                std::size_t updates_before = 0;
                if (c.answering_project != nullptr && pass == 2) {
                    updates_before = count_of(summaries(), std::string("更新: ") + c.answering_project);
                    fake->add_comment(test::SPACE, std::string(c.answering_project) + "-1", "追記");
                }
                check_now();
                if (pass == 1) {
                    ASSERT_TRUE(test::pump_until(
                        [&] {
                            const auto r = reports();
                            for (std::size_t i = reports_before; i < r.size(); ++i)
                                if (starts_with(r[i], c.status)) {
                                    first_failing = i;
                                    return true;
                                }
                            return false;
                        },
                        30s))
                        << reports().back() << "\n"
                        << dev_output();
                } else {
                    EXPECT_TRUE(starts_with(reports().back(), c.status)) << reports().back();
                }
                if (c.answering_project != nullptr && pass == 2) {
                    EXPECT_TRUE(test::pump_until(
                        [&] {
                            return count_of(summaries(), std::string("更新: ") + c.answering_project) ==
                                   updates_before + 1;
                        },
                        5s))
                        << "the space's other project still answers";
                }
                test::pump_for(300ms);
                const bool told = c.told_at != 0 && pass >= c.told_at;
                EXPECT_EQ(health_calls(*server).size() - calls_before, told ? 1u : 0u) << "pass " << pass;
                ASSERT_FALSE(tooltips().empty());
                if (c.failing > 1) {
                    EXPECT_TRUE(starts_with(tooltips().back(), "Kanvio | " + std::string(c.status)))
                        << tooltips().back();
                }
            }
            // While failing, "最終確認" was never shown.
            const auto r = reports();
            std::size_t last_failing = first_failing;
            for (std::size_t i = first_failing; i < r.size(); ++i)
                if (starts_with(r[i], c.status)) last_failing = i;
            for (std::size_t i = first_failing; i <= last_failing; ++i)
                EXPECT_FALSE(starts_with(r[i], "最終確認")) << r[i];
            if (c.told_at != 0) {
                const auto into = health_calls(*server);
                ASSERT_EQ(into.size() - calls_before, 1u);
                EXPECT_EQ(into.back().summary, "acme: 確認できません");
                EXPECT_TRUE(
                    starts_with(into.back().body.toStdString(), c.status + std::string("⚠ acme: ").size()))
                    << into.back().body.toStdString();
            }

            c.mend();
            check_now();
            ASSERT_TRUE(test::pump_until([&] { return starts_with(reports().back(), "最終確認: "); }, 30s))
                << reports().back() << "\n"
                << dev_output();
            EXPECT_NE(reports().back(), last_good) << "the check time moves again";
            last_good = reports().back();
            const std::size_t told_calls = c.told_at != 0 ? 2u : 0u;
            EXPECT_TRUE(test::pump_until(
                [&] { return health_calls(*server).size() == calls_before + told_calls; }, 5s));
            test::pump_for(300ms);
            EXPECT_EQ(health_calls(*server).size(), calls_before + told_calls);
            if (c.told_at != 0) {
                EXPECT_EQ(health_calls(*server).back().summary, "acme: 再び確認できます");
            }
            EXPECT_TRUE(test::pump_until([&] { return tooltips().back() == "Kanvio"; }, 5s))
                << tooltips().back();
        }
    }

    std::unique_ptr<test::NotificationServer> server;
};

TEST_F(HealthStates, EachStateIsToldOnceIntoItAndOnceOutWhileTheCheckTimeStays) {
    configure(test::API_KEY, false, KeyIn::Keyring, true);
    run({
        {"refused key", [&] { set_acme_key(fake.fake(), "a-key-issued-later"); },
         [&] { set_acme_key(fake.fake(), test::API_KEY); }, "⚠ acme: APIキーが拒否されました（設定で確認）",
         1},
        {"unreachable",
         [&] {
             fake::Fault drop;
             drop.drop = true;
             fake->set_fault(ACME_HOST, "/", drop);
         },
         [&] { fake->clear_faults(); }, "⚠ acme: 接続できません（", 2},
        {"service errors",
         [&] {
             fake::Fault unavailable;
             unavailable.status = 503;
             fake->set_fault(ACME_HOST, "/", unavailable);
         },
         [&] { fake->clear_faults(); }, "⚠ acme: サービスがエラーを返しています（", 2},
        // The project's own state; the space's other project goes on answering.
        {"removed project", [&] { fake->remove_project(test::SPACE, "SUB"); }, [&] { fake->reset_states(); },
         "⚠ acme: プロジェクト SUB が見つかりません（設定で確認）", 1, 3, test::PROJECT_KEY},
        // As after a login that left the keyring locked: the program starts over it, and the
        // keyring's unlock prompt cannot show in this session (as if dismissed) until the
        // keyring is unlocked.
        {"locked keyring",
         [&] {
             ASSERT_TRUE(test::lock_default_collection());
             start();
         },
         [&] { ASSERT_TRUE(test::unlock_default_collection()); },
         "⚠ acme: APIキーを読み出せません（キーリングのロックを解除）", 1},
    });

    // A click on a notification of health opens the settings window, not the browser.
    server->invoke_action(health_calls(*server).back().id, "default");
    EXPECT_TRUE(test::pump_until(
        [&] {
            for (const auto& w : test::visible_windows_of(dev->pid()))
                if (w.title == "設定") return true;
            return false;
        },
        10s))
        << dev_output();
    EXPECT_FALSE(std::filesystem::exists(home.path() / "open.log"));
}

// kanvio-dev passes every 5 seconds here, so that a limit can outlast the next pass and
// still end while the test runs.
TEST_F(HealthStates, ARateLimitIsToldOnlyWhenItOutlastsTheNextPass) {
    configure(test::API_KEY, false);
    run(
        {
            {"ends before the next pass", [&] { limit_acme(fake.fake(), 0s, 1); }, [] {},
             "⚠ acme: 利用制限中です（", 0, 1},
            {"outlasts the next pass", [&] { limit_acme(fake.fake(), 120s, -1); },
             [&] { fake->clear_faults(); }, "⚠ acme: 利用制限中です（", 1},
        },
        {"--poll-interval-ms", "5000"});
}

TEST_F(HealthE2E, ARefusedKeyInOneSpaceWhileTheOtherAnswersAndIsAnnounced) {
    configure("a-key-the-service-never-issued", true);
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    start();
    ASSERT_TRUE(wait_for_reports(1)) << dev_output();
    EXPECT_EQ(reports().back(), "⚠ acme: APIキーが拒否されました（設定で確認）");
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() >= 2; }, 10s)) << dev_output();
    test::pump_for(500ms);

    // The other space's update is announced, and the refused key is told once.
    std::vector<std::string> summaries;
    for (const auto& c : server.calls)
        summaries.push_back(c.summary.toStdString());
    EXPECT_EQ(std::count(summaries.begin(), summaries.end(), "更新: OPS"), 1) << ::testing::PrintToString(summaries);
    EXPECT_EQ(std::count(summaries.begin(), summaries.end(), "acme: 確認できません"), 1);
    EXPECT_EQ(db::get_unread_issues().size(), 1u);
    EXPECT_EQ(tooltips().back(), "Kanvio | ⚠ acme: APIキーが拒否されました（設定で確認）");

    // A new comment on the other space arrives at the next pass, and still nothing repeats.
    fake->add_comment(test::SECONDARY_SPACE, "OPS-1", "追記");
    check_now();
    const auto told = [&](const std::string& summary) {
        summaries.clear();
        for (const auto& c : server.calls)
            summaries.push_back(c.summary.toStdString());
        return std::count(summaries.begin(), summaries.end(), summary);
    };
    // The pass may wait for the doorbell's round (it shares the poll lock).
    test::pump_until([&] { return told("更新: OPS") >= 2; }, 10s);
    test::pump_for(500ms);
    told("更新: OPS");
    EXPECT_EQ(std::count(summaries.begin(), summaries.end(), "更新: OPS"), 2) << ::testing::PrintToString(summaries);
    EXPECT_EQ(std::count(summaries.begin(), summaries.end(), "acme: 確認できません"), 1);
    EXPECT_EQ(reports().back(), "⚠ acme: APIキーが拒否されました（設定で確認）");
}

TEST_F(HealthE2E, TheLogFileKeepsWhatWentWrongAndNeverTheKey) {
    const std::string sentinel = "sentinel-key-7c1d-never-log";
    configure(sentinel, true);
    debug = true;
    start();
    ASSERT_TRUE(wait_for_reports(1)) << dev_output();
    const auto log_file = home.config_dir() / "kanvio.log";
    // The first report may be the doorbell's (its feed refuses the key too): wait for the pass's.
    ASSERT_TRUE(test::pump_until(
        [&] {
            return std::filesystem::exists(log_file) &&
                   test::read_file(log_file).find(" E poller: Fetch error (PROJ): 401") != std::string::npos;
        },
        10s))
        << dev_output();
    dev->kill_hard();
    const std::string text = test::read_file(log_file);
    // The refused key's error and, with KANVIO_DEBUG=1, the pass's steps and the other
    // space's requests...
    EXPECT_NE(text.find(" E poller: Fetch error (PROJ): 401"), std::string::npos) << text;
    EXPECT_NE(text.find(" I poller: Fetching [acme] PROJ"), std::string::npos) << text;
    EXPECT_NE(text.find(" I http: GET https://globex."), std::string::npos) << text;
    // ...and never the key.
    EXPECT_EQ(text.find(sentinel), std::string::npos) << text;
}

} // namespace
