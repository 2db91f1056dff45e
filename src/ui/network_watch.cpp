#include "ui/network_watch.hpp"

#include <QNetworkInformation>

#include "core/log.hpp"

namespace kanvio::ui {

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) ||
        QNetworkInformation::instance() == nullptr) {
        log::Channel("network").warning(
            "No network information backend: passes run whatever the network's state");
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
