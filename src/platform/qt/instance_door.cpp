#include "platform/qt/instance_door.hpp"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

#include "core/base/log.hpp"
#include "platform/instance_lock.hpp"

namespace kanvio::platform {

namespace {

constexpr char ANSWER_PREFIX[] = "kanvio ";
// A caller that says nothing, or too much, is dropped; a request is one short line.
constexpr int CALLER_WAIT_MS = 2000;
constexpr qint64 MAX_LINE = 64;
// The pending connections the door holds at once; more wait in the kernel's backlog.
constexpr int MAX_CALLERS = 4;

} // namespace

InstanceDoor::InstanceDoor(std::intptr_t listening_socket, QObject* parent) : QObject(parent) {
    if (listening_socket < 0) return;
    _server.setMaxPendingConnections(MAX_CALLERS);
    if (!_server.setSocketDescriptor(static_cast<qintptr>(listening_socket))) {
        log::Channel("app").warning("A second start cannot reach this one: " +
                                    _server.errorString().toStdString());
        return;
    }
    connect(&_server, &QTcpServer::newConnection, this, &InstanceDoor::_accept);
}

namespace {

// Closed by a reset, so that nothing of the connection lingers on the lock's port.
void drop(QTcpSocket* caller) {
    platform::reset_on_close(static_cast<std::intptr_t>(caller->socketDescriptor()));
    caller->abort();
    caller->deleteLater();
}

} // namespace

void InstanceDoor::_accept() {
    while (QTcpSocket* caller = _server.nextPendingConnection()) {
        // Given up on after a while, whatever it did; a caller that was answered has hung up
        // long before (it hangs up first, so the lock's port keeps nothing of it).
        QTimer::singleShot(CALLER_WAIT_MS, caller, [caller] { drop(caller); });
        connect(caller, &QTcpSocket::disconnected, caller, &QObject::deleteLater);
        connect(caller, &QTcpSocket::readyRead, this, [this, caller] {
            if (caller->property("answered").toBool()) return drop(caller);
            if (!caller->canReadLine()) {
                if (caller->bytesAvailable() > MAX_LINE) drop(caller);
                return;
            }
            if (caller->readLine(MAX_LINE + 1) != SHOW_REQUEST) return drop(caller);
            caller->setProperty("answered", true);
            caller->write(ANSWER_PREFIX + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
            caller->flush();
            // The window comes forward once the second start has hung up: by then it has let
            // this process take the focus.
            const QPointer<InstanceDoor> self(this);
            connect(caller, &QTcpSocket::disconnected, this, [self] {
                if (self) emit self->showRequested();
            });
        });
    }
}

bool ask_running_instance_to_show(int port, std::chrono::milliseconds wait) {
    QTcpSocket socket;
    const int ms = static_cast<int>(wait.count());
    const int door = platform::instance_door_port(port);
    if (door <= 0) return false;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(door));
    if (!socket.waitForConnected(ms)) return false;
    socket.write(SHOW_REQUEST, static_cast<qint64>(std::strlen(SHOW_REQUEST)));
    if (!socket.waitForBytesWritten(ms)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= MAX_LINE) {
        if (!socket.waitForReadyRead(ms)) return false;
        answer += socket.read(MAX_LINE + 1 - answer.size());
    }
    answer = answer.left(answer.indexOf('\n'));
    if (!answer.startsWith(ANSWER_PREFIX)) return false;
    bool number = false;
    const qint64 pid = answer.mid(static_cast<int>(std::strlen(ANSWER_PREFIX))).toLongLong(&number);
    if (!number || pid <= 0) return false;
    platform::allow_to_take_focus(pid);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(ms);
    return true;
}

} // namespace kanvio::platform
