#pragma once
// The status line under the header: a label that is also a control. It shows "最終確認", a
// check under way, or the worst problem in the warning colour (on a second line when one is
// not enough, elided only when two are not; the tooltip and the accessible name keep it
// whole); a click, Enter or Space activates it, and screen readers meet it as a button named
// by its text.
#include <QLabel>

namespace kanvio::ui {

class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // Shows `text`: in the warning colour when it names a problem (it starts with "⚠"), and
    // tells screen readers of the new name. Hides QLabel::setText on purpose: the window
    // writes its status through this type.
    void setText(const QString& text);
    // What activating it does, for screen readers and the tooltip.
    void set_description(const QString& text);
    bool shows_problem() const { return _problem; }

    // As narrow as the row needs: a long problem wraps, never pushed over its neighbours.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void activated();
    // After every new text (screen readers hear of it as a name change).
    void textShown();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _update_tooltip();
    // The text as it is drawn in `width`: one line, or two.
    QStringList _lines(int width) const;

    bool _problem = false;
    QString _description;
};

} // namespace kanvio::ui
