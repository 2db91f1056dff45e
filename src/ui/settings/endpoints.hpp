#pragma once
// The card that names every host the program talks to.
#include "ui/settings/card.hpp"

namespace kanvio::ui {

class EndpointsCard : public SettingsCard {
    Q_OBJECT
public:
    explicit EndpointsCard(QWidget* parent);
};

} // namespace kanvio::ui
