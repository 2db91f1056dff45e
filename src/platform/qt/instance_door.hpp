#pragma once
// A second start of the program shows the running one's window instead of a box that sends
// the user to the tray (Windows 11 tucks new tray icons away). The second start connects to
// the lock's door and says one fixed line; the running program answers with its process id,
// so that the second start can let it take the focus, and shows its window once the second
// start has hung up. Anything else on the port gets no answer.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace kanvio::platform {

inline constexpr char SHOW_REQUEST[] = "kanvio show\n";

class DoorCaller;

// The running program's side, on the lock's listening socket. On the UI thread.
class InstanceDoor : public QObject {
    Q_OBJECT
public:
    // Takes over `listening_socket` (from platform::instance_lock_socket()); does nothing
    // with -1.
    explicit InstanceDoor(std::intptr_t listening_socket, QObject* parent = nullptr);
    ~InstanceDoor() override;
    InstanceDoor(const InstanceDoor&) = delete;
    InstanceDoor& operator=(const InstanceDoor&) = delete;
    bool listening() const { return _listener != nullptr; }

signals:
    void showRequested();

private:
    void _accept();
    void _hear(DoorCaller* caller);
    void _drop(DoorCaller* caller);
    std::intptr_t _socket = -1;
    std::unique_ptr<QSocketNotifier> _listener;
    int _callers = 0;
};

// The second start's side: true when the program holding lock `port` answered at its door as
// Kanvio (it shows its window then); false when nothing answered within `wait` (another
// program holds the port).
bool ask_running_instance_to_show(int port, std::chrono::milliseconds wait = std::chrono::seconds(3));

} // namespace kanvio::platform
