#include "ui/settings/card.hpp"

#include <QVBoxLayout>

#include "ui/dialogs.hpp"
#include "ui/error_texts.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui {

using theme::css;

SettingsCard::SettingsCard(QWidget* parent) : QFrame(parent), _body(new QVBoxLayout(this)) {
    setObjectName("settings_card");
    setStyleSheet(
        QString("QFrame#settings_card { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(css(theme::CARD), css(theme::BORDER))
            .arg(theme::RADIUS));
    _body->setContentsMargins(15, 13, 15, 13); // 14/12 inside the 1 px border
    _body->setSpacing(0);
}

void SettingsCard::add(QWidget* w, int above, int below, Qt::Alignment align) {
    if (above > 0) _body->addSpacing(above);
    _body->addWidget(w, 0, align);
    if (below > 0) _body->addSpacing(below);
}

widgets::ToggleSwitch* make_switch(const QString& text, QWidget* parent) {
    auto* s = new widgets::ToggleSwitch(text, parent);
    s->setFont(theme::F(12));
    s->set_text_color(theme::TEXT_PRI);
    return s;
}

void tell_unsaved(QWidget* from, const std::exception& reason) {
    dialogs().error(from->window(), texts::TITLE_ERROR,
                    texts::config_unsaved(error_texts::failure_reason(reason)));
}

} // namespace kanvio::ui
