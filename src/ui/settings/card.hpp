#pragma once
// What the settings window's cards share: the white rounded frame each card is, and the
// small pieces several of them lay out the same way.
#include <QFrame>
#include <QString>
#include <exception>
#include <string>

class QVBoxLayout;

namespace kanvio::ui {

namespace widgets {
class ToggleSwitch;
}

class SettingsCard : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent);

protected:
    QVBoxLayout* body() const { return _body; }
    // Adds `w` to the card's column with the given space above and below it.
    void add(QWidget* w, int above, int below, Qt::Alignment align = Qt::AlignLeft);

private:
    QVBoxLayout* _body;
};

// A switch of the settings window: bold 12 in the primary text colour.
widgets::ToggleSwitch* make_switch(const QString& text, QWidget* parent);

// Says over the settings window that a change could not be saved, and why.
void tell_unsaved(QWidget* from, const std::exception& reason);

} // namespace kanvio::ui
