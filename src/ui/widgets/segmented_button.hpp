#pragma once
// A row of mutually exclusive segments on one rounded face: the selected segment in one
// colour, the others in another, each with its own hover colour, and white text that stays
// white when the control is disabled. Each segment is a real checkable button, so Tab
// reaches it, Space chooses it and assistive technology reads and presses it.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QHBoxLayout;

namespace kanvio::ui::widgets {

struct SegmentColors {
    QColor face;
    QColor selected;
    QColor selected_hover;
    QColor unselected;
    QColor unselected_hover;
    QColor text;
};

class SegmentedButton;

class Segment : public QAbstractButton {
    Q_OBJECT
public:
    Segment(SegmentedButton* owner, const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SegmentedButton* _owner;
    bool _hover = false;
    // The size for the text and font it was measured with: layouts ask again and again,
    // and measuring a colour emoji ("📌") decodes its image each time.
    mutable QSize _hint;
    mutable QString _hint_text;
    mutable QFont _hint_font;
};

class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButton(const QStringList& values, QWidget* parent = nullptr);

    // Replaces the labels. The selection stays on the same position when the count is
    // unchanged; call set() to choose another.
    void set_values(const QStringList& values);
    QStringList values() const;
    // Selects the segment with this label (none when no segment has it); emits nothing.
    void set(const QString& value);
    // The selected label, or empty.
    QString get() const;

    Segment* segment(int index) const;
    int count() const { return static_cast<int>(_segments.size()); }

    void set_colors(const SegmentColors& colors);
    const SegmentColors& colors() const { return _colors; }
    void set_radius(int radius);
    int radius() const { return _radius; }
    void set_segment_height(int h);

    static constexpr int BORDER = 3; // the face shows this much around and between segments

signals:
    // The user chose a segment (mouse, keyboard or assistive technology).
    void valueChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _select(Segment* s);

    std::vector<Segment*> _segments;
    QHBoxLayout* _row;
    SegmentColors _colors;
    int _radius;
    int _height = 34;
};

} // namespace kanvio::ui::widgets
