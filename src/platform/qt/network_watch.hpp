#pragma once
// The system's word on the network: Qt's QNetworkInformation (NetworkManager on Linux), or
// where the Qt build has no backend for it (MinGW's, on Windows) the platform's own watch of
// the Network List Manager. Only "disconnected" counts as offline; without either, or while
// reachability is unknown, the program behaves as if online.
#include <QObject>
#include <memory>

#include "platform/network_state.hpp"

namespace kanvio::platform {

class NetworkWatch : public QObject {
    Q_OBJECT
public:
    // Loads the backend; a line in the log when there is none.
    explicit NetworkWatch(QObject* parent = nullptr);
    ~NetworkWatch() override;
    bool offline() const { return _offline; }

signals:
    void offlineChanged(bool offline);

private:
    void _on_reachability(int reachability);
    void _set_offline(bool offline);
    bool _offline = false;
    std::unique_ptr<NetworkStateWatch> _system;
};

} // namespace kanvio::platform
