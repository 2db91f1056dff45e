// kanvio-dev, black-box, with logind and NetworkManager stand-ins (python3-dbusmock) on a
// private system bus, the interval at 30 minutes: the network's return and the machine's
// waking each start a pass within 10 s; while the network is reported disconnected no
// request is sent, the status line says "オフライン" and no failure popup is raised.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/dev_desktop.hpp"
#include "support/notification_server.hpp"
#include "support/qt_app.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

constexpr uint NM_STATE_DISCONNECTED = 20;
constexpr uint NM_STATE_CONNECTED_GLOBAL = 70;
const char* const PYTHON = "/usr/bin/python3"; // Debian's, which has the dbusmock module

// logind and NetworkManager as dbusmock templates on a bus of the test's own.
class SystemBusStandIns {
public:
    explicit SystemBusStandIns(const std::filesystem::path& logs)
        : _bus_conn(
              QDBusConnection::connectToBus(QString::fromStdString(_bus.address()), "system-stand-ins")) {
        for (const char* t : {"logind", "networkmanager"})
            _mocks.push_back(std::make_unique<test::Process>(
                PYTHON, std::vector<std::string>{"-m", "dbusmock", "--system", "--template", t},
                std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", _bus.address()}},
                (logs / (std::string(t) + ".log")).string()));
    }
    ~SystemBusStandIns() { QDBusConnection::disconnectFromBus("system-stand-ins"); }

    const std::string& address() const { return _bus.address(); }
    bool up() {
        return test::pump_until(
            [&] {
                auto* iface = _bus_conn.interface();
                return iface && iface->isServiceRegistered("org.freedesktop.login1").value() &&
                       iface->isServiceRegistered("org.freedesktop.NetworkManager").value();
            },
            20s);
    }
    bool set_network(uint state) {
        return call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                    "SetGlobalConnectionState", {QVariant::fromValue(state)});
    }
    // logind's signal: true before sleeping, false on waking.
    bool prepare_for_sleep(bool going) {
        return call("org.freedesktop.login1", "/org/freedesktop/login1", "EmitSignal",
                    {QString("org.freedesktop.login1.Manager"), QString("PrepareForSleep"), QString("b"),
                     QVariantList{QVariant(going)}});
    }

private:
    bool call(const char* service, const char* path, const char* method, const QVariantList& args) {
        auto msg = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Mock", method);
        msg.setArguments(args);
        const QDBusMessage reply = _bus_conn.call(msg, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ErrorMessage) ADD_FAILURE() << reply.errorMessage().toStdString();
        return reply.type() != QDBusMessage::ErrorMessage;
    }

    test::PrivateBus _bus;
    QDBusConnection _bus_conn;
    std::vector<std::unique_ptr<test::Process>> _mocks;
};

class WakeNetworkE2E : public ::testing::Test, public test::DevDesktop {
protected:
    void SetUp() override {
        test::app();
        test::write_file(home.config_dir() / "config.json",
                         std::string(R"({ "workspaces": [ { "space": ")") + test::SPACE +
                             R"(", "apiKey": ")" + test::API_KEY + R"(", "userId": 1, "domain": ")" +
                             PRIMARY_DOMAIN +
                             R"(" } ], "enableDesktopNotification": true, "pollingInterval": 30 })");
        db::init_db();
        Json project{{"projectKey", test::PROJECT_KEY},
                     {"id", test::PROJECT_ID},
                     {"name", "P"},
                     {"space", test::SPACE},
                     {"notifyTarget", "all"}};
        db::save_project(project);
    }

    std::unique_ptr<test::Process> start() {
        return start_dev(fake,
                         {.env = {{"KANVIO_DEBUG", "1"}, {"DBUS_SYSTEM_BUS_ADDRESS", system.address()}}});
    }
    // Issue-list requests so far: one per pass here (one project, one page).
    int passes() {
        int n = 0;
        for (const auto& r : fake->requests())
            if (r.path.find("/api/v2/issues") != std::string::npos &&
                r.path.find("/comments") == std::string::npos)
                ++n;
        return n;
    }
    // Popups that tell of trouble (updates may pop up as well).
    int failure_popups(const test::NotificationServer& server) {
        int n = 0;
        for (const auto& c : server.calls)
            if (c.summary.contains(QString::fromUtf8("確認できません"))) ++n;
        return n;
    }
    std::string ui_text() { return test::text_of(ui_log); }
    // The time from now until `n` passes have been asked for.
    std::optional<std::chrono::milliseconds> time_to_pass(int n) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!test::pump_until([&] { return passes() >= n; }, 15s)) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    }

    SystemBusStandIns system{home.path()};
    test::FakeService fake;
};

} // namespace

TEST_F(WakeNetworkE2E, TheNetworksReturnAndWakingEachBringAPassAndOfflineAsksNothing) {
    ASSERT_TRUE(system.up()) << test::read_file(home.path() / "logind.log");
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    ASSERT_TRUE(system.set_network(NM_STATE_DISCONNECTED));
    auto dev = start();

    // Offline from the start: the line says so, nothing is asked, nothing pops up; waking
    // while offline waits for the network too.
    ASSERT_TRUE(
        test::pump_until([&] { return ui_text().find("status\tオフライン\n") != std::string::npos; }, 20s))
        << ui_text() << dev_output();
    ASSERT_TRUE(system.prepare_for_sleep(false));
    test::pump_for(5s);
    EXPECT_EQ(passes(), 0) << dev_output();
    EXPECT_TRUE(fake->requests().empty()) << fake->requests().front().path;
    EXPECT_TRUE(server.calls.empty()) << "nothing was asked, so nothing is new and nothing failed";

    // The network returns: a pass within 10 s.
    ASSERT_TRUE(system.set_network(NM_STATE_CONNECTED_GLOBAL));
    const auto network_pass = time_to_pass(1);
    ASSERT_TRUE(network_pass) << dev_output();
    EXPECT_LT(*network_pass, 10s);
    ASSERT_TRUE(
        test::pump_until([&] { return ui_text().find("status\t最終確認: ") != std::string::npos; }, 20s))
        << ui_text();

    // Going to sleep starts nothing; waking (more than 30 s after that pass) brings one
    // within 10 s, though the 30-minute interval is far from over.
    test::pump_for(31s);
    ASSERT_TRUE(system.prepare_for_sleep(true));
    test::pump_for(4s);
    EXPECT_EQ(passes(), 1);
    ASSERT_TRUE(system.prepare_for_sleep(false));
    const auto wake_pass = time_to_pass(2);
    ASSERT_TRUE(wake_pass) << dev_output();
    EXPECT_LT(*wake_pass, 10s);

    // Offline again: the line says so at once and nothing more is asked.
    test::pump_for(2s);
    const std::size_t asked = fake->requests().size();
    ASSERT_TRUE(system.set_network(NM_STATE_DISCONNECTED));
    ASSERT_TRUE(test::pump_until(
        [&] {
            const std::string t = ui_text();
            return t.rfind("status\tオフライン\n") > t.rfind("status\t最終確認: ");
        },
        10s))
        << ui_text();
    test::pump_for(3s);
    EXPECT_EQ(fake->requests().size(), asked);
    EXPECT_EQ(failure_popups(server), 0) << "offline is no failure";
    EXPECT_TRUE(dev->running());
}
