#pragma once
// The system's word on the network, from the platform's own watch: NetworkManager over the
// system bus on Linux, the Network List Manager on Windows. Only "disconnected" counts as
// offline; without a watch, or while the state is unknown, the program behaves as if online.
#include <QObject>
#include <memory>

#include "platform/network_state.hpp"

namespace kanvio::platform {

class NetworkWatch : public QObject {
    Q_OBJECT
public:
    // Asks the system; without an answer the platform's watch logs why, once.
    explicit NetworkWatch(QObject* parent = nullptr);
    ~NetworkWatch() override;
    bool offline() const { return _offline; }

signals:
    void offlineChanged(bool offline);

private:
    void _set_offline(bool offline);
    bool _offline = false;
    std::unique_ptr<NetworkStateWatch> _system;
};

} // namespace kanvio::platform
