#include "platform/qt/network_watch.hpp"

#include <QNetworkInformation>

#include "core/base/log.hpp"

namespace kanvio::platform {

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {
    // By name: the system's own network managers only. Qt's GLib backend guesses from the
    // routing table and calls a machine without a default route offline, though a service
    // may still be reached (a proxy, a private network).
    if (!(QNetworkInformation::loadBackendByName(u"networkmanager") ||
          QNetworkInformation::loadBackendByName(u"networklistmanager")) ||
        QNetworkInformation::instance() == nullptr) {
        // No backend of Qt's: the platform's own watch where it has one (it logs its failure).
        _system = platform::make_network_state_watch([this](bool offline) { _set_offline(offline); });
        if (_system) {
            _set_offline(_system->offline());
            return;
        }
        log::Channel("network").warning(
            "No network manager to ask (backends: " +
            QNetworkInformation::availableBackends().join(QStringLiteral(", ")).toStdString() +
            "): passes run whatever the network's state");
        return;
    }
    auto* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { _on_reachability(static_cast<int>(r)); });
    _on_reachability(static_cast<int>(info->reachability()));
}

NetworkWatch::~NetworkWatch() = default;

void NetworkWatch::_on_reachability(int reachability) {
    _set_offline(static_cast<QNetworkInformation::Reachability>(reachability) ==
                 QNetworkInformation::Reachability::Disconnected);
}

void NetworkWatch::_set_offline(bool offline) {
    if (offline == _offline) return;
    _offline = offline;
    log::Channel("network").info(offline ? "The system reports the network disconnected"
                                         : "The network is back");
    emit offlineChanged(offline);
}

} // namespace kanvio::platform
