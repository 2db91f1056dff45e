// The health of each workspace in the settings window: the state beside its row, and what an
// authentication tells of it.
#include <QLabel>

#include <QCoreApplication>

#include "ui/app_facade.hpp"
#include "ui/health_texts.hpp"
#include "ui/health_view.hpp"
#include "ui/settings/workspaces.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace {
const QColor PROBLEM{0xC6, 0x28, 0x28};
} // namespace

// Relies on the spaces having been checked in list order: those before failed_at answered and lose
// any earlier fault, the one at failed_at gets the new fault, and later ones keep their last
// state. With three spaces and failed_at 1, space 0 is cleared, space 1 is marked and space 2 is
// untouched.
void report_auth_health(HealthView& health, const std::vector<std::string>& spaces,
                        const SpaceAuthResult& result) {
    const std::size_t answered = result.failed() ? result.failed_at : spaces.size();
    for (std::size_t i = 0; i < answered && i < spaces.size(); ++i)
        health.set_space(spaces[i], FaultKind::None, {});
    // A failed_at past the end blames no space.
    if (result.failed() && result.failed_at < spaces.size())
        health.set_space(spaces[result.failed_at], result.fault, result.detail);
}

// Rows and workspaces are paired by index, up to the shorter list. The name looked up is the one
// last collected into _workspaces, not text still being typed.
void WorkspacesCard::_show_states() {
    for (std::size_t i = 0; i < _rows.size() && i < _workspaces.size(); ++i) {
        QLabel* label = _rows[i].state;
        const auto state = _app.health().space_state(_workspaces[i]->space);
        if (!state || _workspaces[i]->space.empty()) {
            label->hide();
            label->clear();
            continue;
        }
        const QString text = health_texts::row_state(*state);
        label->setText(text);
        // The state text goes in last, so a percent sign in it cannot be taken for a marker.
        label->setAccessibleName(
            QCoreApplication::translate("Workspaces", "ワークスペース %1 の状態: %2").arg(i + 1).arg(text));
        const QColor color = state->kind == FaultKind::None ? theme::ACCENT_DARK : PROBLEM;
        label->setStyleSheet(
            QString("QLabel { color: %1; background: transparent; }").arg(theme::css(color)));
        label->show();
    }
}

} // namespace kanvio::ui
