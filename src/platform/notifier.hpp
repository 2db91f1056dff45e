#pragma once
// Desktop notifications for new updates: a popup that names the project, the issue and its
// title, and opens the address when the user clicks it or its one action.
#include <functional>
#include <memory>
#include <string>

namespace kanvio::platform {

struct Notification {
    std::string summary; // "更新: {project_key}"
    std::string body;    // "{issue_key}: {summary}", plain text
    std::string address; // opened by a click on the popup or on its action
    // The action's label; OPEN_ACTION_LABEL when empty (popups that do not open an issue
    // name what they open).
    std::string action_label{};
};

// Called on the UI thread with the address of the notification the user activated.
using OpenAddress = std::function<void(const std::string& address)>;

class Notifier {
public:
    virtual ~Notifier() = default;
    // False once it is known that the desktop has no notification service; it is asked
    // once, when the notifier is made, and a missing service stays missing for the run.
    virtual bool available() const = 0;
    // Raises one popup. Never throws: a popup that fails costs that popup only, silently.
    // Popups are raised in the order of the calls.
    virtual void show(const Notification& notification) = 0;
    // Windows: the user clicked the balloon last raised on the tray icon (the tray reports
    // it); opens that popup's address. Elsewhere popups report their own clicks.
    virtual void balloon_clicked() {}
};

struct NotifierOptions {
    // Linux: the D-Bus address of the bus that carries the notification service; empty for
    // the session bus. Tests put a private bus here.
    std::string dbus_address;
    // Windows without toasts: raises a balloon with this title and text on the program's one
    // tray icon and says whether there was an icon to carry it. Popups never get icons of their own, and
    // the tray puts its icon back when Explorer restarts.
    std::function<bool(const std::string& title, const std::string& text)> show_balloon = {};
};

// Linux: org.freedesktop.Notifications over D-Bus. Windows: a toast of the Windows Runtime
// under the application id "Kanvio"; where the runtime has none (settled here, once, and
// logged), a balloon of the tray icon. Make it on the UI thread, after the application
// object exists.
std::unique_ptr<Notifier> make_system_notifier(OpenAddress open, const NotifierOptions& options = {});

// Windows: the toast activator, registered for other processes while the returned object
// lives (toast_activator_win.hpp): a click on a toast in the notification centre, or one that
// started the program ("-Embedding"), reaches `on_activation` with the toast's arguments as
// they came, unchecked, on the UI thread or a thread of COM's. Make it on the UI thread, once
// the program can open what it is handed. Nothing (null) elsewhere or when COM refused it
// (logged).
std::shared_ptr<void> serve_toast_activator(OpenAddress on_activation);

// The action every popup carries besides the click on the popup itself.
inline constexpr const char* OPEN_ACTION_LABEL = "Backlogで開く";

} // namespace kanvio::platform
