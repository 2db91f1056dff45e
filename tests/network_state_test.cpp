// The platform's network watch against python3-dbusmock's NetworkManager on a system bus of
// the test's own: the state when the watch is made, which of NetworkManager's states count as
// offline as they change, and no watch without NetworkManager.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <cstdlib>

#include "platform/network_state.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/qt_app.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

const QString NM = QStringLiteral("org.freedesktop.NetworkManager");
constexpr uint DISCONNECTED = 20;
constexpr uint CONNECTED_GLOBAL = 70;

// Qt keeps the first system bus it connects to for the life of the process: every test here
// shares this one.
test::PrivateBus& system_bus() {
    test::app();
    static test::PrivateBus bus;
    static const bool pointed = ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1) == 0;
    EXPECT_TRUE(pointed);
    return bus;
}

bool registered() {
    auto* bus = QDBusConnection::systemBus().interface();
    return bus != nullptr && bus->isServiceRegistered(NM).value();
}

class NetworkManagerStandIn {
public:
    NetworkManagerStandIn()
        : _mock("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "networkmanager"},
                {{"DBUS_SYSTEM_BUS_ADDRESS", system_bus().address()}},
                (_home.path() / "networkmanager.log").string()) {}
    // The stand-in has gone from the bus when this ends.
    ~NetworkManagerStandIn() {
        _mock.kill_hard();
        test::pump_until([] { return !registered(); }, 10s);
    }

    bool up() { return test::pump_until(registered, 20s); }
    bool set_state(uint state) {
        auto call = QDBusMessage::createMethodCall(NM, "/org/freedesktop/NetworkManager",
                                                   "org.freedesktop.DBus.Mock", "SetGlobalConnectionState");
        call << state;
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        return reply.type() != QDBusMessage::ErrorMessage;
    }
    std::string log() const { return test::text_of(_home.path() / "networkmanager.log"); }

private:
    test::TempHome _home;
    test::Process _mock;
};

} // namespace

TEST(NetworkState, NoNetworkManagerOnTheBusMeansNoWatch) {
    system_bus();
    ASSERT_TRUE(test::pump_until([] { return !registered(); }, 10s));
    EXPECT_EQ(platform::make_network_state_watch([](bool) {}), nullptr);
}

TEST(NetworkState, TheStateIsReadWhenTheWatchIsMade) {
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.up()) << nm.log();
    ASSERT_TRUE(nm.set_state(DISCONNECTED));
    bool told = false;
    auto watch = platform::make_network_state_watch([&](bool) { told = true; });
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->offline()) << "the first pass follows at once: it must not wait for a signal";
    EXPECT_FALSE(told) << "the state at start is no change";
}

// Only disconnected and disconnecting count as offline, as Qt's NetworkManager backend reads
// them; a state that tells nothing (unknown, asleep, connecting) leaves the program online.
TEST(NetworkState, EachStateOfNetworkManagerCountsAsOfflineOrNot) {
    NetworkManagerStandIn nm;
    ASSERT_TRUE(nm.up()) << nm.log();
    ASSERT_TRUE(nm.set_state(CONNECTED_GLOBAL));
    std::vector<bool> told;
    auto watch = platform::make_network_state_watch([&](bool offline) {
        EXPECT_TRUE(told.empty() || told.back() != offline) << "told without a change";
        told.push_back(offline);
    });
    ASSERT_NE(watch, nullptr);
    ASSERT_FALSE(watch->offline());

    const struct {
        uint state;
        bool offline;
    } cases[] = {{0, false},  {10, false}, {20, true},  {30, true},
                 {40, false}, {50, false}, {60, false}, {70, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("NMState " + std::to_string(c.state));
        // From the other side first, so that the state of the case is a change to hear.
        ASSERT_TRUE(nm.set_state(c.offline ? CONNECTED_GLOBAL : DISCONNECTED));
        ASSERT_TRUE(test::pump_until([&] { return watch->offline() != c.offline; }, 10s));
        ASSERT_TRUE(nm.set_state(c.state));
        EXPECT_TRUE(test::pump_until([&] { return watch->offline() == c.offline; }, 10s));
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), c.offline);
    }
}
