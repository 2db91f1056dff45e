/*
 * Reads another program's accessible objects over D-Bus and triggers their actions, as a screen
 * reader would. Two buses are involved: the session bus gives the accessibility bus's address and
 * holds the status flags, while the registry, the programs and their objects are reached through
 * _bus. Construction has to succeed first, and the program under test should start after it, since
 * the flags are what make it publish. tree_of then finds the program by process id and walk copies
 * its objects into a flat, depth-first vector, which the free functions at the end search or
 * print. The nodes are snapshots, but their service and path still address the live object for
 * actions.
 */
#include "support/atspi.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <algorithm>

#include "support/notification_server.hpp"

namespace {

// An object reference as AT-SPI passes it: the owner's bus name and the object's path.
struct ObjectRef {
    // A path identifies an object only within its service, so the two are always passed on
    // together.
    QString service;
    QDBusObjectPath path;
};

// Fields must be read in the order they are sent, between beginStructure and endStructure. list_of
// finds this operator through its element type.
const QDBusArgument& operator>>(const QDBusArgument& arg, ObjectRef& ref) {
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

// An action: its name, description and key binding.
struct ActionInfo {
    QString name, description, keys;
};

// Reads all three strings, although only the name is used later, because the structure has to be
// consumed in full before the next element.
const QDBusArgument& operator>>(const QDBusArgument& arg, ActionInfo& a) {
    arg.beginStructure();
    arg >> a.name >> a.description >> a.keys;
    arg.endStructure();
    return arg;
}

const char* const A11Y_BUS = "org.a11y.Bus";
const char* const A11Y_BUS_PATH = "/org/a11y/bus";
const char* const REGISTRY = "org.a11y.atspi.Registry";
const char* const ROOT = "/org/a11y/atspi/accessible/root";
const char* const ACCESSIBLE = "org.a11y.atspi.Accessible";
const char* const ACTION = "org.a11y.atspi.Action";
const char* const PROPERTIES = "org.freedesktop.DBus.Properties";

// Goes to the session bus, not to the accessibility bus. The value is wrapped in QDBusVariant
// because the standard Set method takes a variant as its third argument; a bare bool would be sent
// with a different signature.
bool set_status(const char* property, bool on) {
    auto call = QDBusMessage::createMethodCall(A11Y_BUS, A11Y_BUS_PATH, PROPERTIES, "Set");
    call << QString("org.a11y.Status") << QString(property) << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Unpacks an array reply into a vector of T, which needs a default constructor and an operator>>
// for QDBusArgument. An error reply gives an empty vector, so callers cannot tell a failed call
// from an empty list.
template <class T> std::vector<T> list_of(const QDBusMessage& reply) {
    std::vector<T> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    // Qt has no registered type for these arrays of structures, so it delivers them as a
    // QDBusArgument to be unpacked by hand.
    const auto arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        T item;
        arg >> item;
        out.push_back(item);
    }
    arg.endArray();
    return out;
}

} // namespace

namespace kanvio::test {

// QDBusConnection has no default constructor, so _bus begins as a placeholder until connectToBus
// replaces it. Failures are stored in _error instead of being thrown.
AtspiReader::AtspiReader() : _bus(QDBusConnection(QString())) {
    // Asking for the address starts the launcher, which starts the bus.
    const auto reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(A11Y_BUS, A11Y_BUS_PATH, "org.a11y.Bus", "GetAddress"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        _error = "no accessibility bus: " + reply.errorMessage();
        return;
    }
    const QString address = reply.arguments().at(0).toString();
    // Qt keeps connections by name for the whole process and the destructor closes this one by the
    // same name, so only one reader should be alive at a time.
    _bus = QDBusConnection::connectToBus(address, "kanvio-test-atspi");
    if (!_bus.isConnected()) {
        _error = "cannot connect to the accessibility bus at " + address + ": " + _bus.lastError().message();
        return;
    }
    // What a screen reader sets when it starts; programs that start afterwards publish.
    if (!set_status("IsEnabled", true) || !set_status("ScreenReaderEnabled", true))
        _error = "the accessibility bus refused the screen reader flag";
}

// Without a connection the constructor never reached the flags, so there is nothing to undo.
// Otherwise they are cleared, because they belong to the session and would outlive this object.
AtspiReader::~AtspiReader() {
    if (!_bus.isConnected()) return;
    set_status("ScreenReaderEnabled", false);
    set_status("IsEnabled", false);
    QDBusConnection::disconnectFromBus("kanvio-test-atspi");
}

// Get returns its value inside a variant, hence the two steps of unwrapping. A failed call gives
// an empty string, the same as a property that is empty.
QString AtspiReader::text_property(const QString& service, const QString& path, const char* name) {
    auto call = QDBusMessage::createMethodCall(service, path, PROPERTIES, "Get");
    call << QString(ACCESSIBLE) << QString(name);
    const auto reply = _bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
}

// Appends the node before its children, so a parent always precedes its descendants in out. Each
// node costs four blocking calls.
void AtspiReader::walk(const QString& service, const QString& path, int depth,
                       std::vector<AccessibleNode>& out) {
    // Bounds the walk even if the references form a loop. Depths 0 to 40 are read, and the size
    // test lets at most 5001 nodes in, as it still passes at exactly 5000.
    if (depth > 40 || out.size() > 5000) return;
    AccessibleNode node{service, path, {}, {}, {}, depth};
    const auto role = _bus.call(QDBusMessage::createMethodCall(service, path, ACCESSIBLE, "GetRoleName"));
    if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
        node.role = role.arguments().at(0).toString();
    node.name = text_property(service, path, "Name");
    node.description = text_property(service, path, "Description");
    out.push_back(node);
    for (const auto& child : list_of<ObjectRef>(
             _bus.call(QDBusMessage::createMethodCall(service, path, ACCESSIBLE, "GetChildren"))))
        walk(child.service, child.path.path(), depth + 1, out);
}

std::vector<AccessibleNode> AtspiReader::tree_of(int pid) {
    std::vector<AccessibleNode> out;
    if (!_bus.isConnected()) return out;
    // The registry's root lists every program that published itself.
    for (const auto& app : list_of<ObjectRef>(
             _bus.call(QDBusMessage::createMethodCall(REGISTRY, ROOT, ACCESSIBLE, "GetChildren")))) {
        // The process id is asked of the accessibility bus's own daemon, because app.service is a
        // name on that bus. A program that has left since the list was read gives an error reply
        // and is passed over.
        auto ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        ask << app.service;
        const auto reply = _bus.call(ask);
        if (reply.type() != QDBusMessage::ReplyMessage ||
            reply.arguments().at(0).toUInt() != static_cast<uint>(pid))
            continue;
        walk(app.service, app.path.path(), 0, out);
        break;
    }
    return out;
}

// Keeps the order of the reply, which do_action relies on to turn a name into an index.
QStringList AtspiReader::actions(const AccessibleNode& node) {
    QStringList names;
    for (const auto& a : list_of<ActionInfo>(
             _bus.call(QDBusMessage::createMethodCall(node.service, node.path, ACTION, "GetActions"))))
        names << a.name;
    return names;
}

// DoAction takes a position, not a name, so the list is fetched anew and searched: with actions
// "A" and "B", asking for "B" sends 1. The cast to int matters because the argument's C++ type
// decides the D-Bus type sent.
bool AtspiReader::do_action(const AccessibleNode& node, const QString& name) {
    const int index = static_cast<int>(actions(node).indexOf(name));
    if (index < 0) return false;
    auto call = QDBusMessage::createMethodCall(node.service, node.path, ACTION, "DoAction");
    call << index;
    const auto reply = _bus.call(call);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().at(0).toBool();
}

std::vector<AccessibleNode>
AtspiReader::tree_when(int pid, const std::function<bool(const std::vector<AccessibleNode>&)>& pred,
                       std::chrono::milliseconds timeout) {
    // Lives outside the lambda so that the last tree read survives a time-out; the caller has to
    // check the result again.
    std::vector<AccessibleNode> tree;
    pump_until(
        [&] {
            tree = tree_of(pid);
            return pred(tree);
        },
        timeout);
    return tree;
}

// The pointer refers into the caller's vector, so it is valid only while that vector exists
// unchanged; do not pass a temporary tree and keep the result.
const AccessibleNode* first_of(const std::vector<AccessibleNode>& tree,
                               const std::function<bool(const AccessibleNode&)>& pred) {
    const auto it = std::find_if(tree.begin(), tree.end(), pred);
    return it == tree.end() ? nullptr : &*it;
}

// The match is exact and case-sensitive. If a parent and its child share the name, the parent is
// returned, as it comes first in the tree.
const AccessibleNode* named(const std::vector<AccessibleNode>& tree, const QString& name) {
    return first_of(tree, [&](const AccessibleNode& n) { return n.name == name; });
}

const AccessibleNode* named_starting(const std::vector<AccessibleNode>& tree, const QString& prefix) {
    return first_of(tree, [&](const AccessibleNode& n) { return n.name.startsWith(prefix); });
}

// A node at depth 2 is indented by four spaces. The description is copied before its line breaks
// are replaced, because replace works in place and the tree is const; "a" and "b" on two lines
// print as "a / b".
std::string dump(const std::vector<AccessibleNode>& tree) {
    std::string out;
    for (const auto& n : tree) {
        out += std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + "[" + n.role.toStdString() + "] " +
               n.name.toStdString();
        // A card's description has lines of its own: kept on the node's line.
        if (!n.description.isEmpty())
            out += " | " + QString(n.description).replace('\n', " / ").toStdString();
        out += "\n";
    }
    return out;
}

} // namespace kanvio::test
