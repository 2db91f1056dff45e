#pragma once
// One issue as a white rounded card in a list: a coloured strip on the left, a header line
// (space, project, time of the last update) with the pin button, the title, tags for type
// and status, who updated it and who is assigned, and, by the memo rules, a memo box.
//
// The static parts are drawn by the card itself; only what takes input is a real child
// widget (the pin button, an editable memo box). A list of a thousand cards then costs a
// thousand small widgets, not ten thousand. An editable memo is drawn too until the user
// reaches it: the edit box opens when it is clicked or reached by the keyboard. The card reports the user's
// three gestures through callbacks and knows nothing of the store or the service.
#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/store/db.hpp"
#include "ui/widgets/card_frame.hpp"

namespace kanvio::ui {

class IssueCard;

// The card's pin button: "📌 解除" in deep orange when pinned, "📌" in grey otherwise.
class PinButton : public QAbstractButton {
    Q_OBJECT
public:
    PinButton(bool pinned, QWidget* parent);
    bool pinned() const { return _pinned; }
    QColor face() const;
    QColor text_color() const;
    QSize sizeHint() const override { return {64, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _pinned;
    bool _hover = false;
};

// An editable memo box; it hands its text to the card whenever it loses the focus.
class MemoBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoBox(IssueCard* card);
    // The whole text as typed, line breaks included; nothing trimmed.
    QString memo_text() const;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    IssueCard* _card;
};

// The construction arguments after the record; callbacks left empty are not called.
struct IssueCardOptions {
    using RecordCallback = std::function<void(const db::IssueRecord&)>;
    using MemoSaveCallback = std::function<void(std::int64_t, const std::string&, const db::IssueRecord&)>;
    bool is_pinned_view = false;
    bool is_pinned = false; // decides the strip colour and the pin button
    RecordCallback on_pin_toggle;
    RecordCallback on_open;
    // id, the memo box's whole text, the record
    MemoSaveCallback on_memo_save;
    bool memo_editable = false; // an unread card offers an editable memo box
};

class IssueCard : public widgets::CardFrame {
    Q_OBJECT
public:
    using Options = IssueCardOptions;
    enum class MemoKind { None, ReadOnly, Editable };

    IssueCard(QWidget* parent, db::IssueRecord issue, Options options = {});
    ~IssueCard() override;

    const db::IssueRecord& issue() const { return _issue; }
    bool is_pinned_view() const { return _opt.is_pinned_view; }
    bool is_pinned() const { return _opt.is_pinned; }

    // The texts the card shows; empty for a part that is not shown.
    QString meta_text() const { return _meta; }
    QString title_text() const { return _title; }
    QString type_text() const { return _type; }
    QString status_text() const { return _status; }
    QString updater_text() const { return _updater; }
    QString assignee_text() const { return _assignee; }
    MemoKind memo_kind() const { return _memo_kind; }
    QString memo_text() const;
    QColor strip_color() const;
    // Everything the card shows, in reading order, for assistive technology.
    QString accessible_description() const;

    PinButton* pin_btn() const { return _pin_btn; }
    // The editable memo box, once opened; null before, and for other memo kinds.
    MemoBox* memo_box() const { return _memo_box; }
    // Opens the editable memo box (it holds the memo so far) unless it is open; null when
    // the card's memo is not editable.
    MemoBox* open_memo_box();
    QRect memo_rect() const;

    bool hovered() const { return face() != palette_card(); }
    bool title_hovered() const { return _title_hover; }
    QColor title_color() const;
    QRect title_rect() const;

    // "[{space}]  {projectKey}", plus two spaces and the formatted date when there is one.
    static QString _fmt_date(const std::string& updated);

    void _on_pin_click();
    void _on_title_click();
    void _on_memo_blur();
    // Restores the normal face unless the pointer is still over the card (it may have
    // moved onto one of the card's own children).
    void _on_card_leave();
    // Drops the callbacks: a card whose list is being replaced reports nothing more.
    void _detach() {
        _opt.on_pin_toggle = {};
        _opt.on_open = {};
        _opt.on_memo_save = {};
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Layout;
    static QColor palette_card();
    const Layout& _layout(int width) const;
    void _place_children();
    void _set_title_hover(bool on);
    void _update_cursor(const QPoint& pos);

    db::IssueRecord _issue;
    Options _opt;
    QString _meta, _title, _type, _status, _updater, _assignee;
    MemoKind _memo_kind = MemoKind::None;
    PinButton* _pin_btn = nullptr;
    MemoBox* _memo_box = nullptr;
    bool _title_hover = false;
    int _hover_tag = -1;
    mutable std::unique_ptr<Layout> _cache;
};

} // namespace kanvio::ui
