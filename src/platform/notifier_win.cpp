// Popups as balloons of the program's one notification-area icon (Windows 10 and 11 show
// them as toasts). The tray owns that icon and puts it back when Explorer restarts
// ("TaskbarCreated"); a popup never adds an icon of its own. A new balloon replaces the one
// shown, so a click always belongs to the latest popup.
#include <string>

#include "platform/notifier.hpp"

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

std::unique_ptr<Notifier> make_system_notifier(OpenAddress open, const NotifierOptions& options) {
    return std::make_unique<TrayBalloonNotifier>(std::move(open), options.show_balloon);
}

} // namespace kanvio::platform
