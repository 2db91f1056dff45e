#include "support/notification_server.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <atomic>

namespace kanvio::test {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");

QString next_name() {
    static std::atomic<int> n{0};
    return QStringLiteral("test-notification-server-%1").arg(++n);
}
} // namespace

NotificationServer::NotificationServer(const std::string& bus_address, QStringList capabilities)
    : _name(next_name()), _bus(QDBusConnection::connectToBus(QString::fromStdString(bus_address), _name)),
      _capabilities(std::move(capabilities)) {
    _registered = _bus.isConnected() && _bus.registerObject(PATH, this, QDBusConnection::ExportAllSlots) &&
                  _bus.registerService(SERVICE);
}

NotificationServer::~NotificationServer() {
    _bus.unregisterService(SERVICE);
    _bus.unregisterObject(PATH);
    QDBusConnection::disconnectFromBus(_name);
}

QStringList NotificationServer::GetCapabilities() {
    return _capabilities;
}

uint NotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                const QString& summary, const QString& body, const QStringList& actions,
                                const QVariantMap& hints, int expire_timeout) {
    NotifyCall call{app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, 0};
    if (fail_next > 0) {
        --fail_next;
        calls.push_back(call);
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused by the test"));
        return 0;
    }
    call.id = ++_last_id;
    calls.push_back(call);
    return call.id;
}

void NotificationServer::CloseNotification(uint id) {
    close(id, 3);
}

QString NotificationServer::GetServerInformation(QString& vendor, QString& version, QString& protocol_version) {
    vendor = QStringLiteral("kanvio-tests");
    version = QStringLiteral("1");
    protocol_version = QStringLiteral("1.2");
    return QStringLiteral("recording-server");
}

void NotificationServer::invoke_action(uint id, const QString& action_key) {
    auto signal = QDBusMessage::createSignal(PATH, SERVICE, QStringLiteral("ActionInvoked"));
    signal << id << action_key;
    _bus.send(signal);
}

void NotificationServer::close(uint id, uint reason) {
    auto signal = QDBusMessage::createSignal(PATH, SERVICE, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    _bus.send(signal);
}

} // namespace kanvio::test
