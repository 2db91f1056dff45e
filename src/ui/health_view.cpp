/*
 * Keeps the health board between the passes and the windows. Outcomes and authentication results
 * go into the board, changed() tells the views to read again, and the board's notices then go out
 * as worded notifications. The status line is built on request from the offline flag, the board's
 * problems and the last full check, in that order.
 */
#include "ui/health_view.hpp"

#include <QCoreApplication>

#include "ui/health_texts.hpp"
#include "ui/local_dates.hpp"

namespace kanvio::ui {

void HealthView::apply(const PassOutcome& outcome, std::optional<health::TimePoint> next_pass) {
    const health::Verdict verdict = _board.apply(outcome, next_pass);
    if (verdict.check_time_moves) _last_full_check = local_dates::clock_time_seconds(outcome.finished);
    // Tells the next status_text() that this pass has reported, so that the board alone decides
    // whether the check time moves.
    _fresh_outcome = true;
    emit changed();
    _announce(verdict.notices);
}

void HealthView::set_space(const std::string& space, FaultKind fault, const std::string& detail) {
    const auto notices = _board.set_space(space, fault, detail, std::chrono::system_clock::now());
    emit changed();
    _announce(notices);
}

void HealthView::_announce(const std::vector<health::Notice>& notices) {
    for (const auto& n : notices) {
        const auto text = health_texts::notice(n);
        emit notice(text.summary, text.body);
    }
}

void HealthView::set_offline(bool offline) {
    // Repeated reports of the same network state cause no signal.
    if (offline == _offline) return;
    _offline = offline;
    emit changed();
}

// Not a plain getter: each call uses up the fresh-outcome flag and may move the check time, so
// call it once per pass.
QString HealthView::status_text(const QString& pass_time) {
    // Empty after the doorbell's turns: they move no check time.
    if (!_fresh_outcome && !pass_time.isEmpty()) _last_full_check = pass_time;
    _fresh_outcome = false;
    if (_offline) return health_texts::offline();
    const auto problems = _board.problems();
    if (!problems.empty()) return health_texts::status_line(problems);
    return _last_full_check.isEmpty() ? QString() : health_texts::last_check(_last_full_check);
}

QString HealthView::status_description() const {
    QStringList parts;
    parts << (action_opens_settings() ? QCoreApplication::translate("StatusLine", "押すと設定を開きます")
                                      : QCoreApplication::translate("StatusLine", "押すと今すぐ確認します"));
    // The check time is added when the status line itself shows something else.
    if (!_last_full_check.isEmpty() && (_offline || !_board.problems().empty()))
        parts << health_texts::last_check(_last_full_check);
    return parts.join(QCoreApplication::translate("StatusLine", "。"));
}

bool HealthView::action_opens_settings() const {
    const auto problems = _board.problems();
    // Looks at the front problem, the same one the status line shows, so the click matches the
    // text.
    return !problems.empty() && health::needs_settings(problems.front().state.kind);
}

bool HealthView::open(const std::string& address) {
    if (address != SETTINGS_ADDRESS) return false;
    emit settingsRequested();
    return true;
}

} // namespace kanvio::ui
