#pragma once
// The program's health as the windows see it: the controller feeds it every pass's outcome
// and every authentication's result; the status line, the tray and the settings rows read it;
// it raises one notification into a bad state and one out of it.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "core/poll/health.hpp"
#include "core/poll/pass_outcome.hpp"

namespace kanvio::ui {

class HealthView : public QObject {
    Q_OBJECT
public:
    // The address that notifications of health carry: opening it opens the settings window.
    static constexpr const char* SETTINGS_ADDRESS = "kanvio:settings";

    explicit HealthView(QObject* parent = nullptr) : QObject(parent) {}

    // One pass's outcome, on the UI thread. `next_pass`: when the loop's next pass is due.
    void apply(const PassOutcome& outcome, std::optional<health::TimePoint> next_pass = {});
    // What an authentication learned of one space.
    void set_space(const std::string& space, FaultKind fault, const std::string& detail);

    // The status line after a pass: the worst problem ("ほか N 件" when there are more), else
    // "最終確認" with the time of the last pass in which every space answered. `pass_time`
    // serves when no pass has reported an outcome since the last call (a poller that gives
    // none): then nothing is known against the pass, and its time is shown.
    QString status_text(const QString& pass_time);
    // Beside the status line: what activating it does, and the time of the last full check.
    QString status_description() const;
    // Activating the status line opens the settings (a key, space or project problem) rather
    // than starting a check.
    bool action_opens_settings() const;

    std::vector<health::Problem> problems() const { return _board.problems(); }
    // The network is reported disconnected: no pass runs, so nothing is learned and no
    // problem is told; the status line says "オフライン" and "最終確認" keeps its time.
    void set_offline(bool offline);
    bool offline() const { return _offline; }
    std::optional<health::State> space_state(const std::string& space) const {
        return _board.space_state(space);
    }
    const health::Board& board() const { return _board; }

    // A notification's address: true when it was ours (settingsRequested is emitted).
    bool open(const std::string& address);

signals:
    // After every change of a state (tray, settings rows).
    void changed();
    // A change the user should hear of, already worded.
    void notice(const QString& summary, const QString& body);
    // A notification of ours was clicked.
    void settingsRequested();

private:
    void _announce(const std::vector<health::Notice>& notices);

    health::Board _board;
    QString _last_full_check; // "HH:MM:SS"
    bool _fresh_outcome = false;
    bool _offline = false;
};

} // namespace kanvio::ui
