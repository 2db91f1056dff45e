#include "ui/network_watch.hpp"

#include <QNetworkInformation>

#include "core/log.hpp"

namespace kanvio::ui {

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {
    // By name: the system's own network managers only. Qt's GLib backend guesses from the
    // routing table and calls a machine without a default route offline, though a service
    // may still be reached (a proxy, a private network).
    if (!(QNetworkInformation::loadBackendByName(u"networkmanager") ||
          QNetworkInformation::loadBackendByName(u"networklistmanager")) ||
        QNetworkInformation::instance() == nullptr) {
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

void NetworkWatch::_on_reachability(int reachability) {
    const bool offline = static_cast<QNetworkInformation::Reachability>(reachability) ==
                         QNetworkInformation::Reachability::Disconnected;
    if (offline == _offline) return;
    _offline = offline;
    log::Channel("network").info(offline ? "The system reports the network disconnected"
                                         : "The network is back");
    emit offlineChanged(offline);
}

} // namespace kanvio::ui
