// Popups through the freedesktop notification service on D-Bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/notifier.hpp"

namespace kanvio::platform {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
// Action keys: "default" is the click on the popup itself.
const QString DEFAULT_ACTION = QStringLiteral("default");
const QString OPEN_ACTION = QStringLiteral("open");

// Servers that announce body markup read the body as markup: a title such as "<b> & </b>"
// must show as written, not as bold text or a broken popup.
QString escape_markup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QDBusConnection bus_at(const std::string& address, const QString& name) {
    if (address.empty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

QString next_connection_name() {
    static std::atomic<int> count{0};
    return QStringLiteral("kanvio-notifier-%1").arg(++count);
}

} // namespace

class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    DBusNotifier(OpenAddress open, const std::string& address)
        : _private(!address.empty()), _name(next_connection_name()), _bus(bus_at(address, _name)),
          _open(std::move(open)) {
        if (!_bus.isConnected()) {
            _state = State::Missing;
            return;
        }
        _bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                     SLOT(_on_action_invoked(uint, QString)));
        _bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                     SLOT(_on_closed(uint, uint)));
        // A restarted server counts its ids from the start again: the ids of the old one
        // would name other programs' popups.
        auto* watcher =
            new QDBusServiceWatcher(SERVICE, _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { _addresses.clear(); });
        // Asked once, without blocking the start: a server that is started on demand by the
        // bus may take a moment. Popups asked for meanwhile wait for the answer, in order.
        auto call =
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("GetCapabilities"));
        auto* pending = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<QStringList> reply = *w;
            w->deleteLater();
            _settle(!reply.isError(),
                    !reply.isError() && reply.value().contains(QStringLiteral("body-markup")));
        });
    }

    ~DBusNotifier() override {
        if (_private) QDBusConnection::disconnectFromBus(_name);
    }
    DBusNotifier(const DBusNotifier&) = delete;
    DBusNotifier& operator=(const DBusNotifier&) = delete;

    bool available() const override { return _state != State::Missing; }

    void show(const Notification& n) override {
        if (_state == State::Asking)
            _waiting.push_back(n);
        else if (_state == State::Ready)
            _send(n);
    }

private slots:
    void _on_action_invoked(uint id, const QString& action) {
        if (action != DEFAULT_ACTION && action != OPEN_ACTION) return;
        // Other programs' popups raise this signal too; only our own ids are known here.
        const auto it = _addresses.find(id);
        if (it != _addresses.end() && _open) _open(it->second);
    }
    void _on_closed(uint id, uint /*reason*/) { _addresses.erase(id); }

private:
    enum class State { Asking, Ready, Missing };

    void _settle(bool present, bool markup) {
        _state = present ? State::Ready : State::Missing;
        _markup = markup;
        auto waiting = std::move(_waiting);
        _waiting.clear();
        if (present)
            for (const Notification& n : waiting)
                _send(n);
    }

    void _send(const Notification& n) {
        const QString body = QString::fromStdString(n.body);
        const QString label =
            QString::fromStdString(n.action_label.empty() ? OPEN_ACTION_LABEL : n.action_label);
        const QStringList actions{DEFAULT_ACTION, label, OPEN_ACTION, label};
        // The sound is ours, played once per update; the server must not add its own.
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("kanvio")},
                                {QStringLiteral("suppress-sound"), true}};
        auto call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
        call << QStringLiteral("Kanvio") << uint{0} << QString() << QString::fromStdString(n.summary)
             << (_markup ? escape_markup(body) : body) << actions << hints << int{-1};
        auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, address = n.address](QDBusPendingCallWatcher* w) {
                    const QDBusPendingReply<uint> reply = *w;
                    w->deleteLater();
                    if (!reply.isError()) _addresses[reply.value()] = address;
                });
    }

    bool _private;
    QString _name;
    QDBusConnection _bus;
    OpenAddress _open;
    State _state = State::Asking;
    bool _markup = false;
    std::vector<Notification> _waiting;
    // The address of every popup of ours the server still shows, by its id.
    std::unordered_map<uint, std::string> _addresses;
};

std::unique_ptr<Notifier> make_system_notifier(OpenAddress open, const NotifierOptions& options) {
    return std::make_unique<DBusNotifier>(std::move(open), options.dbus_address);
}

std::shared_ptr<void> serve_toast_activator(OpenAddress) {
    return nullptr;
}

} // namespace kanvio::platform

#include "notifier_linux.moc"
