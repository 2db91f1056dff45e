#pragma once
// A rounded frame with a face, a border and a corner radius, drawn by hand: the toolkit's
// frames have square corners unless styled, and style sheets cost too much per card.
#include <QColor>
#include <QWidget>

namespace kanvio::ui::widgets {

class CardFrame : public QWidget {
    Q_OBJECT
public:
    explicit CardFrame(QWidget* parent = nullptr);

    QColor face() const { return _face; }
    void set_face(const QColor& face);
    QColor border_color() const { return _border_color; }
    void set_border(const QColor& color, int width);
    int border_width() const { return _border_width; }
    int radius() const { return _radius; }
    void set_radius(int radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the face and border; subclasses paint their content on top.
    void paint_frame(class QPainter& p) const;

private:
    QColor _face;
    QColor _border_color;
    int _border_width = 1;
    int _radius;
};

} // namespace kanvio::ui::widgets
