#pragma once
// A second start of the program shows the running one's window instead of a box that sends
// the user to the tray (Windows 11 tucks new tray icons away). The second start connects to
// the lock's door and says one fixed line; the running program answers with its process id,
// so that the second start can let it take the focus, and shows its window once the second
// start has hung up. Anything else on the port gets no answer.
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <cstdint>

namespace kanvio::platform {

inline constexpr char SHOW_REQUEST[] = "kanvio show\n";

// The running program's side, on the lock's listening socket. On the UI thread.
class InstanceDoor : public QObject {
    Q_OBJECT
public:
    // Takes over `listening_socket` (from platform::instance_lock_socket()); does nothing
    // with -1.
    explicit InstanceDoor(std::intptr_t listening_socket, QObject* parent = nullptr);
    bool listening() const { return _server.isListening(); }

signals:
    void showRequested();

private:
    void _accept();
    QTcpServer _server;
};

// The second start's side: true when the program holding lock `port` answered at its door as
// Kanvio (it shows its
// window then); false when nothing answered within `wait` (another program holds the port).
bool ask_running_instance_to_show(int port, std::chrono::milliseconds wait = std::chrono::seconds(3));

} // namespace kanvio::platform
