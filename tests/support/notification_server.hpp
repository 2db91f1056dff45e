#pragma once
// A recording org.freedesktop.Notifications server for tests: it answers GetCapabilities
// with the capabilities given, records every Notify call, and raises ActionInvoked and
// NotificationClosed when the test asks. It lives on the bus at the address given and
// serves while the test pumps the Qt event loop (see pump_until).
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <string>
#include <vector>

#include "support/qt_app.hpp"

namespace kanvio::test {

struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
    uint id = 0; // the id answered; 0 when the call was answered with an error
};

class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServer(const std::string& bus_address,
                                QStringList capabilities = {"actions", "body", "body-markup"});
    ~NotificationServer() override;

    // True when the service name and object were registered on the bus.
    bool registered() const { return _registered; }

    std::vector<NotifyCall> calls;
    // The next this many Notify calls are answered with an error.
    int fail_next = 0;

    // As the server does when the user clicks the popup ("default") or one of its actions.
    void invoke_action(uint id, const QString& action_key);
    void close(uint id, uint reason = 2);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expire_timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& protocol_version);

private:
    QString _name;
    QDBusConnection _bus;
    QStringList _capabilities;
    bool _registered = false;
    uint _last_id = 0;
};

} // namespace kanvio::test
