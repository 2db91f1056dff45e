// Waking from sleep, as logind tells it on the system bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>

#include "core/base/log.hpp"
#include "platform/sleep_watch.hpp"

namespace kanvio::platform {

namespace {
const QString LOGIND = QStringLiteral("org.freedesktop.login1");
} // namespace

class LogindSleepWatch : public QObject, public SleepWatch {
    Q_OBJECT
public:
    LogindSleepWatch(std::function<void()> woke, QDBusConnection bus)
        : _woke(std::move(woke)), _bus(std::move(bus)) {
        // By the service's name: Qt matches the signal's sender against logind's owner, so
        // no other program on the bus can pose as it.
        _bus.connect(LOGIND, QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                     this, SLOT(_on_prepare_for_sleep(bool)));
    }

private slots:
    void _on_prepare_for_sleep(bool going_to_sleep) {
        if (!going_to_sleep && _woke) _woke();
    }

private:
    std::function<void()> _woke;
    QDBusConnection _bus;
};

std::unique_ptr<SleepWatch> make_sleep_watch(std::function<void()> woke) {
    QDBusConnection bus = QDBusConnection::systemBus();
    const log::Channel log("platform");
    if (!bus.isConnected()) {
        log.warning("No system bus: waking from sleep starts no pass; the interval goes on as measured");
        return nullptr;
    }
    if (bus.interface() == nullptr || !bus.interface()->isServiceRegistered(LOGIND).value()) {
        log.warning("No logind on the system bus: waking from sleep starts no pass; the interval goes on as "
                    "measured");
        return nullptr;
    }
    return std::make_unique<LogindSleepWatch>(std::move(woke), std::move(bus));
}

} // namespace kanvio::platform

#include "sleep_watch_linux.moc"
