#pragma once
// An on/off switch: a rounded track with a knob and the label to its right. A check box
// underneath, so keyboard use and screen readers (a check box with its text) come with it.
#include <QCheckBox>

namespace kanvio::ui {

class SettingsSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hover = false;
};

} // namespace kanvio::ui
