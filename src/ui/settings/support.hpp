#pragma once
// The card that asks for a tip and opens the page that takes one.
#include "ui/settings/card.hpp"

namespace kanvio::ui {

class SupportCard : public SettingsCard {
    Q_OBJECT
public:
    explicit SupportCard(QWidget* parent);
};

} // namespace kanvio::ui
