// The controller's part in the program's health: each pass's outcome reaches the health
// view on the UI thread, and the view's changes reach the tray and the notifications.
#include <chrono>

#include "app/app_controller.hpp"
#include "core/base/log.hpp"
#include "ui/health_texts.hpp"
#include "ui/opener.hpp"
#include "ui/texts.hpp"
#include "ui/tray.hpp"

namespace kanvio::ui {

PollerOptions AppController::_poller_options(const std::shared_ptr<PollClock>& clock) {
    PollerOptions options;
    // Like the other callbacks, it holds the gate and the configuration, never `this`.
    options.on_outcome = [gate = _gate, self = QPointer<AppController>(this), holder = _config,
                          clock](const PassOutcome& outcome) {
        // A pass that began with keys since replaced (an authentication while it waited out
        // a rate limit, say) speaks of the old keys: the next pass reports on the new ones.
        if (health::stale(outcome, *holder->get())) return;
        // The loop's next pass, for telling a rate limit that outlasts it.
        const auto next = std::chrono::system_clock::now() +
                          clock->loop_wait(std::chrono::minutes(holder->settings().polling_interval()));
        gate->post([self, outcome, next] {
            if (self) self->_health->apply(outcome, next);
        });
    };
    return options;
}

void AppController::_wire_health() {
    connect(_health, &HealthView::changed, this, &AppController::_show_health_in_tray);
    connect(_health, &HealthView::notice, this, [this](const QString& summary, const QString& body) {
        // The same switch as for updates: with desktop notifications off, the status line
        // and the tray still tell.
        if (!_notifier || !_notifier->available() || !settings().desktop_notification()) return;
        _notifier->show(platform::Notification{summary.toStdString(), body.toStdString(),
                                               HealthView::SETTINGS_ADDRESS,
                                               std::string(texts::HEALTH_ACTION)});
    });
}

void AppController::_show_health_in_tray() {
    if (!_tray) return;
    const auto problems = _health->problems();
    _tray->set_health(!problems.empty(), health_texts::tray_tooltip(problems, _health->offline()));
}

void AppController::open_notification(const std::string& address) {
    if (address == UNREAD_ADDRESS) {
        emit unreadListRequested();
        return;
    }
    if (!_health->open(address)) open_url(QString::fromStdString(address));
}

void AppController::open_activation(const std::string& address) {
    if (!platform::is_own_address(address, config_workspaces(*config()))) {
        log::Channel("app").warning("A popup's click handed in an address that is not Kanvio's: " +
                                    platform::address_for_log(address));
        return;
    }
    if (_activations.first(address, platform::RepeatFilter::Clock::now())) open_notification(address);
}

} // namespace kanvio::ui
