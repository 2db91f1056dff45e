#pragma once
// The settings window's widgets as its layout tables give them: bold fonts of the shared
// family, palette colours, fixed sizes. Every widget made here has an accessible name.
#include <QColor>
#include <QString>

#include "ui/theme.hpp"
#include "ui/widgets/controls.hpp"

class QComboBox;
class QLineEdit;
class QWidget;

namespace kanvio::ui::settings_style {

// Labels and flat buttons are the windows' shared controls.
using widgets::button;
using widgets::ButtonLook;
using widgets::label;

struct ComboLook {
    QColor face;
    QColor arrow;
    QColor arrow_hover;
    QColor text;
    int size = 12;
    int width = 140;
};
// A drop-down whose list is a white card with primary text.
QComboBox* combo(const ComboLook& look, QWidget* parent);
// The base theme's blue drop-down (the project selector and the per-project targets).
ComboLook theme_combo(int size, int width);
// Widens a drop-down to show its longest item whole, never narrower than its look's width
// (translations run longer than the Japanese texts). Call it once the items are in.
void fit_items(QComboBox* combo);

// A rounded text entry with a placeholder.
QLineEdit* entry(const QString& placeholder, int width, QWidget* parent);

} // namespace kanvio::ui::settings_style
