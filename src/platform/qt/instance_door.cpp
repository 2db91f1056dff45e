#include "platform/qt/instance_door.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/log.hpp"
#include "platform/door_socket.hpp"
#include "platform/instance_lock.hpp"

namespace kanvio::platform {

namespace {

using door_socket::NO_SOCKET;
using std::chrono::milliseconds;

constexpr char ANSWER_PREFIX[] = "kanvio ";
// A caller that says nothing, or too much, is dropped; a request is one short line.
constexpr int CALLER_WAIT_MS = 2000;
constexpr std::size_t MAX_LINE = 64;
// The callers the door holds at once; more wait in the kernel's backlog.
constexpr int MAX_CALLERS = 4;

} // namespace

// One connection at the door, given up on after a while whatever it did.
class DoorCaller : public QObject {
public:
    DoorCaller(std::intptr_t accepted, QObject* parent)
        : QObject(parent), socket(accepted), readable(static_cast<qintptr>(accepted), QSocketNotifier::Read) {
        limit.setSingleShot(true);
        limit.start(CALLER_WAIT_MS);
    }
    ~DoorCaller() override { hang_up(); }
    DoorCaller(const DoorCaller&) = delete;
    DoorCaller& operator=(const DoorCaller&) = delete;

    // Closed by a reset, so that nothing of the connection lingers on the lock's port (the
    // next start after a crash could not take it). False when it was closed already.
    bool hang_up() {
        if (socket == NO_SOCKET) return false;
        limit.stop();
        readable.setEnabled(false); // before its socket goes
        reset_on_close(socket);
        door_socket::close_socket(socket);
        socket = NO_SOCKET;
        return true;
    }

    std::intptr_t socket;
    QSocketNotifier readable;
    QTimer limit;
    QByteArray said;
    bool answered = false;
};

InstanceDoor::InstanceDoor(std::intptr_t listening_socket, QObject* parent) : QObject(parent) {
    if (listening_socket < 0) return;
    std::string error;
    if (!door_socket::make_non_blocking(listening_socket, error)) {
        log::Channel("app").warning("A second start cannot reach this one: " + error);
        door_socket::close_socket(listening_socket);
        return;
    }
    _socket = listening_socket;
    _listener = std::make_unique<QSocketNotifier>(static_cast<qintptr>(_socket), QSocketNotifier::Read);
    connect(_listener.get(), &QSocketNotifier::activated, this, &InstanceDoor::_accept);
}

InstanceDoor::~InstanceDoor() {
    // The callers, children of the door, hang up as they go.
    if (!_listener) return;
    _listener.reset();
    door_socket::close_socket(_socket);
}

void InstanceDoor::_accept() {
    while (_callers < MAX_CALLERS) {
        const std::intptr_t socket = door_socket::accept_one(_socket);
        if (socket == NO_SOCKET) break;
        auto* caller = new DoorCaller(socket, this);
        ++_callers;
        connect(&caller->readable, &QSocketNotifier::activated, caller, [this, caller] { _hear(caller); });
        connect(&caller->limit, &QTimer::timeout, caller, [this, caller] { _drop(caller); });
    }
    _listener->setEnabled(_callers < MAX_CALLERS);
}

void InstanceDoor::_drop(DoorCaller* caller) {
    if (!caller->hang_up()) return;
    caller->deleteLater();
    --_callers;
    _listener->setEnabled(true);
}

void InstanceDoor::_hear(DoorCaller* caller) {
    char buffer[MAX_LINE + 1];
    const std::ptrdiff_t n = door_socket::read_some(caller->socket, buffer, sizeof buffer);
    if (n == door_socket::WOULD_BLOCK) return;
    if (n <= 0) {
        const bool answered = caller->answered;
        _drop(caller);
        // The window comes forward once the second start has hung up: by then it has let
        // this process take the focus.
        if (answered) emit showRequested();
        return;
    }
    if (caller->answered) return _drop(caller); // a second start says one line only
    caller->said.append(buffer, static_cast<qsizetype>(n));
    if (!caller->said.contains('\n')) {
        if (static_cast<std::size_t>(caller->said.size()) > MAX_LINE) _drop(caller);
        return;
    }
    if (caller->said != SHOW_REQUEST) return _drop(caller);
    caller->answered = true;
    const QByteArray answer = ANSWER_PREFIX + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // A new connection takes these few bytes at once; one that does not is no second start.
    if (door_socket::write_some(caller->socket, answer.constData(),
                                static_cast<std::size_t>(answer.size())) != answer.size())
        _drop(caller);
}

namespace {

// A connection to the door at `port`, made within `wait`; NO_SOCKET when none was.
std::intptr_t connect_to_door(int port, milliseconds wait) {
    bool pending = false;
    const std::intptr_t door = door_socket::start_connect(port, pending);
    if (door == NO_SOCKET || !pending ||
        (door_socket::wait_ready(door, true, wait) && door_socket::connected(door)))
        return door;
    door_socket::close_socket(door);
    return NO_SOCKET;
}

// The running program's process id as it answered at `door`; 0 when it did not answer as
// Kanvio within `wait`.
std::int64_t request_show(std::intptr_t door, milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto left = [deadline] {
        return std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    for (std::string_view request = SHOW_REQUEST; !request.empty();) {
        const std::ptrdiff_t n = door_socket::write_some(door, request.data(), request.size());
        if (n == door_socket::FAILED) return 0;
        if (n == door_socket::WOULD_BLOCK &&
            (left().count() <= 0 || !door_socket::wait_ready(door, true, left())))
            return 0;
        if (n > 0) request.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        if (answer.size() > MAX_LINE || left().count() <= 0 || !door_socket::wait_ready(door, false, left()))
            return 0;
        char buffer[MAX_LINE + 1];
        const std::ptrdiff_t n = door_socket::read_some(door, buffer, sizeof buffer - answer.size());
        if (n == 0 || n == door_socket::FAILED) return 0;
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string_view line = std::string_view(answer).substr(0, answer.find('\n'));
    if (!line.starts_with(ANSWER_PREFIX)) return 0;
    const std::string_view digits = line.substr(std::strlen(ANSWER_PREFIX));
    std::int64_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return 0;
    return pid;
}

} // namespace

bool ask_running_instance_to_show(int port, milliseconds wait) {
    const int door_port = platform::instance_door_port(port);
    if (door_port <= 0) return false;
    const std::intptr_t door = connect_to_door(door_port, wait);
    if (door == NO_SOCKET) return false;
    const std::int64_t pid = request_show(door, wait);
    if (pid > 0) platform::allow_to_take_focus(pid);
    // This side hangs up first, so that the lock's port keeps nothing of the connection.
    door_socket::close_socket(door);
    return pid > 0;
}

} // namespace kanvio::platform
