/*
 * Feeds the platform watch's first reading and later reports through one setter that signals
 * changes only.
 */
#include "platform/qt/network_watch.hpp"

#include "core/base/log.hpp"

namespace kanvio::platform {

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {
    _system = platform::make_network_state_watch([this](bool offline) { _set_offline(offline); });
    // Nobody can be connected yet, so an offline start must be read from offline().
    if (_system) _set_offline(_system->offline());
}

NetworkWatch::~NetworkWatch() = default;

void NetworkWatch::_set_offline(bool offline) {
    // Starting from false, a first "online" neither logs nor emits.
    if (offline == _offline) return;
    _offline = offline;
    log::Channel("network").info(offline ? "The system reports the network disconnected"
                                         : "The network is back");
    emit offlineChanged(offline);
}

} // namespace kanvio::platform
