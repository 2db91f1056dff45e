#pragma once
// The notification-area icon: "Kanvio" with the program's icon, a badge with the number of
// unread updates, and the menu 開く / 今すぐ確認 / 終了. The controller owns it.
#include <QIcon>
#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kanvio::ui {

class Tray : public QObject {
    Q_OBJECT
public:
    // Nothing when the desktop has no notification area or the icon cannot be loaded; the
    // program then runs without a tray.
    static std::unique_ptr<Tray> create();

    // Builds the icon and its menu over `base`, the program's icon, without showing them.
    explicit Tray(const QIcon& base, QObject* parent = nullptr);
    // Takes the icon out of the notification area.
    ~Tray() override;

    void show();
    // Takes the icon out of the notification area.
    void hide();
    // Redraws the badge; none at 0. The tooltip stays "Kanvio".
    void set_unread_count(int count);
    int unread_count() const { return _count; }

    QSystemTrayIcon& icon() { return *_icon; }
    QMenu& menu() { return *_menu; }

    // `base` with a badge showing `count` at its top right; `base` itself at 0 or below.
    static QIcon badged(const QIcon& base, int count);

signals:
    void openRequested();
    void checkRequested();
    void quitRequested();

private:
    QIcon _base;
    std::unique_ptr<QMenu> _menu; // a top-level widget, so not a child of this object
    QSystemTrayIcon* _icon = nullptr;
    int _count = 0;
};

} // namespace kanvio::ui
