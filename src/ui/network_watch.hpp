#pragma once
// The system's word on the network (Qt's QNetworkInformation: NetworkManager on Linux, the
// Network List Manager on Windows). Only "disconnected" counts as offline; without a
// backend, or while reachability is unknown, the program behaves as if online.
#include <QObject>

namespace kanvio::ui {

class NetworkWatch : public QObject {
    Q_OBJECT
public:
    // Loads the backend; a line in the log when there is none.
    explicit NetworkWatch(QObject* parent = nullptr);
    bool offline() const { return _offline; }

signals:
    void offlineChanged(bool offline);

private:
    void _on_reachability(int reachability);
    bool _offline = false;
};

} // namespace kanvio::ui
