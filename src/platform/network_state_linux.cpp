// The network's state on Linux: NetworkManager's word on the system bus, read when the watch
// is made and then followed through its StateChanged signal.
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include "core/base/log.hpp"
#include "platform/network_state.hpp"

namespace kanvio::platform {

namespace {

const QString NM = QStringLiteral("org.freedesktop.NetworkManager");
const QString NM_PATH = QStringLiteral("/org/freedesktop/NetworkManager");
// How long the first read may hold the UI thread: the first pass follows it, so that it
// never runs while the system says offline. NetworkManager answers within milliseconds; a
// slower answer is taken when it comes.
constexpr int READ_WAIT_MS = 1000;

// NMState as Qt's own NetworkManager backend reads it: disconnected (20) and disconnecting
// (30) are offline; unknown (0), asleep (10) and connecting (40) tell nothing either way.
bool offline_state(uint state) {
    return state == 20 || state == 30;
}

QDBusMessage state_request() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        NM, NM_PATH, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << NM << QStringLiteral("State");
    return get;
}

uint state_in(const QDBusMessage& reply) {
    return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
}

} // namespace

class NetworkManagerWatch : public QObject, public NetworkStateWatch {
    Q_OBJECT
public:
    NetworkManagerWatch(std::function<void(bool)> changed, QDBusConnection bus)
        : _changed(std::move(changed)), _bus(std::move(bus)) {
        // By the service's name: Qt matches the signal's sender against NetworkManager's
        // owner, so no other program on the bus can pose as it.
        _bus.connect(NM, NM_PATH, NM, QStringLiteral("StateChanged"), this, SLOT(_on_state_changed(uint)));
    }

    bool offline() const override { return _offline; }

    // Takes NetworkManager's state as it is now; false, with a line in the log, when it
    // cannot be asked.
    bool read() {
        const log::Channel log("network");
        const QDBusMessage reply = _bus.call(state_request(), QDBus::Block, READ_WAIT_MS);
        if (reply.type() != QDBusMessage::ErrorMessage) {
            _offline = offline_state(state_in(reply));
            return true;
        }
        const QDBusError error(reply);
        if (error.type() != QDBusError::NoReply && error.type() != QDBusError::Timeout) {
            log.warning("NetworkManager cannot be asked (" + error.name().toStdString() +
                        "): passes run whatever the network's state");
            return false;
        }
        log.warning("NetworkManager did not tell the network's state within a second: taken as connected "
                    "until it does");
        auto* later = new QDBusPendingCallWatcher(_bus.asyncCall(state_request()), this);
        connect(later, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            if (!call->isError()) _on_state_changed(state_in(call->reply()));
        });
        return true;
    }

private slots:
    void _on_state_changed(uint state) {
        const bool offline = offline_state(state);
        if (offline == _offline) return; // a change between kinds of connection
        _offline = offline;
        if (_changed) _changed(offline);
    }

private:
    std::function<void(bool)> _changed;
    QDBusConnection _bus;
    bool _offline = false;
};

std::unique_ptr<NetworkStateWatch> make_network_state_watch(std::function<void(bool offline)> changed) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        log::Channel("network").warning("No system bus: passes run whatever the network's state");
        return nullptr;
    }
    // Followed before it is read, so that no change falls between the two.
    auto watch = std::make_unique<NetworkManagerWatch>(std::move(changed), std::move(bus));
    if (!watch->read()) return nullptr;
    return watch;
}

} // namespace kanvio::platform

#include "network_state_linux.moc"
