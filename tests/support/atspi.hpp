#pragma once
// A screen reader's view of a running program: the session's accessibility bus (AT-SPI),
// started on demand inside the test session, the "screen reader on" flag that makes Qt
// programs publish their widgets there, and a reader of one program's tree of accessible
// objects with their roles, names, descriptions and actions.
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kanvio::test {

struct AccessibleNode {
    QString service; // the program's name on the accessibility bus
    QString path;
    QString role; // AT-SPI's role name, for example "push button"
    QString name;
    QString description;
    int depth = 0;
};

class AtspiReader {
public:
    // Starts the accessibility bus (by D-Bus activation on the session bus, as a desktop
    // does) and turns the screen reader flag on. Check error() before use.
    AtspiReader();
    // Turns the flag off again.
    ~AtspiReader();
    AtspiReader(const AtspiReader&) = delete;
    AtspiReader& operator=(const AtspiReader&) = delete;

    // Empty when the bus is up.
    const QString& error() const { return _error; }

    // The accessible tree of the program with process id `pid`, depth first, from its
    // application object; empty while the program has not registered.
    std::vector<AccessibleNode> tree_of(int pid);
    // The tree of `pid` once `pred` holds in it, the Qt event loop running meanwhile (so a
    // notification server of the test goes on serving); the last tree read otherwise.
    std::vector<AccessibleNode> tree_when(int pid,
                                          const std::function<bool(const std::vector<AccessibleNode>&)>& pred,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The node's action names, in order.
    QStringList actions(const AccessibleNode& node);
    // Runs the action `name` of the node; false when it has none of that name or refused.
    bool do_action(const AccessibleNode& node, const QString& name);

private:
    QString text_property(const QString& service, const QString& path, const char* name);
    void walk(const QString& service, const QString& path, int depth, std::vector<AccessibleNode>& out);

    QString _error;
    QDBusConnection _bus;
};

// The first node of `tree` for which `pred` holds; null when none does.
const AccessibleNode* first_of(const std::vector<AccessibleNode>& tree,
                               const std::function<bool(const AccessibleNode&)>& pred);
// The first node named `name`; null when none is.
const AccessibleNode* named(const std::vector<AccessibleNode>& tree, const QString& name);
// The first node whose name starts with `prefix`; null when none does.
const AccessibleNode* named_starting(const std::vector<AccessibleNode>& tree, const QString& prefix);
// The tree as text for a failure's message: a node a line, indented by depth, with its
// role, name and description.
std::string dump(const std::vector<AccessibleNode>& tree);

} // namespace kanvio::test
