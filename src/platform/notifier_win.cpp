// Popups on Windows: toasts of the Windows Runtime under the application id "Kanvio"
// (toast_notifier_win.cpp). Where the runtime has no toasts (before Windows 10, a stripped
// system, Wine), balloons of the program's one notification-area icon, as the log says once.
// The tray owns that icon and puts it back when Explorer restarts ("TaskbarCreated"); a popup
// never adds an icon of its own. A new balloon replaces the one shown, so a click always
// belongs to the latest popup.
#include <string>

#include "core/base/log.hpp"
#include "platform/notifier.hpp"
#include "platform/toast_activator_win.hpp"
#include "platform/toast_notifier_win.hpp"

namespace kanvio::platform {

namespace {

class TrayBalloonNotifier : public Notifier {
public:
    TrayBalloonNotifier(OpenAddress open, std::function<bool(const std::string&, const std::string&)> balloon)
        : _open(std::move(open)), _balloon(std::move(balloon)) {}

    bool available() const override { return static_cast<bool>(_balloon); }

    void show(const Notification& n) override {
        if (!_balloon) return;
        try {
            if (_balloon(n.summary, n.body)) _shown_address = n.address;
        } catch (...) {
            // A popup that fails costs that popup only.
        }
    }

    void balloon_clicked() override {
        if (_shown_address.empty() || !_open) return;
        const std::string address = std::move(_shown_address);
        _shown_address.clear();
        _open(address);
    }

private:
    OpenAddress _open;
    std::function<bool(const std::string&, const std::string&)> _balloon;
    std::string _shown_address; // of the balloon on screen; empty once clicked
};

} // namespace

std::unique_ptr<Notifier> make_balloon_notifier(OpenAddress open, const NotifierOptions& options) {
    return std::make_unique<TrayBalloonNotifier>(std::move(open), options.show_balloon);
}

std::unique_ptr<Notifier> make_notifier_with(std::unique_ptr<ToastRuntime> runtime, std::string why_not,
                                             OpenAddress open, const NotifierOptions& options) {
    if (runtime) {
        auto toasts = make_toast_notifier(std::move(*runtime), open, why_not);
        if (toasts) return toasts;
    }
    log::Channel("notifier")
        .warning("Toasts are unavailable (" + why_not + "): popups are balloons of the tray icon");
    return make_balloon_notifier(std::move(open), options);
}

std::unique_ptr<Notifier> make_system_notifier(OpenAddress open, const NotifierOptions& options) {
    std::string why_not;
    auto runtime = system_toast_runtime(why_not);
    return make_notifier_with(std::move(runtime), std::move(why_not), std::move(open), options);
}

std::shared_ptr<void> serve_toast_activator(OpenAddress on_activation) {
    auto activator = std::make_shared<ToastActivator>(std::move(on_activation));
    if (activator->registered()) return activator;
    log::Channel("notifier")
        .warning("Toasts kept in the notification centre cannot reach Kanvio: " + activator->why());
    return nullptr;
}

} // namespace kanvio::platform
