#pragma once
// An on/off switch with its label to the right: a rounded track (one colour off, another
// on) with a round knob. Space toggles it from the keyboard; `clicked` fires only for the
// user's own flips, never for set_on.
#include <QAbstractButton>
#include <QColor>

namespace kanvio::ui::widgets {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString& label, QWidget* parent = nullptr);

    void set_track_colors(const QColor& off, const QColor& on);
    QColor track_color() const { return isChecked() ? _track_on : _track_off; }
    void set_text_color(const QColor& c);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int TRACK_W = 36;
    static constexpr int TRACK_H = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor _track_off;
    QColor _track_on;
    QColor _text_color;
    bool _hover = false;
};

} // namespace kanvio::ui::widgets
