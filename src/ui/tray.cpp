#include "ui/tray.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "ui/texts.hpp"

namespace kanvio::ui {

namespace {

const QColor BADGE_FACE{0xE5, 0x39, 0x35};
const QColor BADGE_TEXT{0xFF, 0xFF, 0xFF};
// The sizes notification areas ask for, on Linux panels and on Windows at 100 to 200 %.
constexpr int SIZES[] = {16, 20, 22, 24, 32, 40, 48, 64};

QPixmap badged_pixmap(const QIcon& base, int size, const QString& text) {
    QPixmap pixmap = base.pixmap(QSize(size, size));
    if (pixmap.isNull() || pixmap.width() != size) {
        QPixmap scaled(size, size);
        scaled.fill(Qt::transparent);
        QPainter p(&scaled);
        p.drawPixmap(QRect(0, 0, size, size), pixmap);
        p.end();
        pixmap = scaled;
    }
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(7, size * 9 / 20));
    p.setFont(font);
    // A circle for one digit, a pill for more, in the top right corner.
    const int height = std::max(9, size * 3 / 5);
    const int width = std::min(size, std::max(height, p.fontMetrics().horizontalAdvance(text) + height / 2));
    const QRectF badge(size - width, 0, width, height);
    QPainterPath path;
    path.addRoundedRect(badge, height / 2.0, height / 2.0);
    p.fillPath(path, BADGE_FACE);
    p.setPen(BADGE_TEXT);
    p.drawText(badge, Qt::AlignCenter, text);
    return pixmap;
}

} // namespace

std::unique_ptr<Tray> Tray::create() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    const QIcon base(QStringLiteral(":/icon128.ico"));
    if (base.isNull() || base.availableSizes().isEmpty()) return nullptr;
    return std::make_unique<Tray>(base);
}

Tray::Tray(const QIcon& base, QObject* parent)
    : QObject(parent), _base(base), _menu(std::make_unique<QMenu>()), _icon(new QSystemTrayIcon(this)) {
    _menu->setObjectName("tray_menu");
    _menu->setAccessibleName(QStringLiteral("Kanvio"));
    QAction* open = _menu->addAction(texts::TRAY_OPEN, this, &Tray::openRequested);
    open->setObjectName("tray_open");
    _menu->addAction(texts::TRAY_CHECK_NOW, this, &Tray::checkRequested)->setObjectName("tray_check_now");
    _menu->addSeparator();
    _menu->addAction(texts::TRAY_QUIT, this, &Tray::quitRequested)->setObjectName("tray_quit");
    // "開く" is the default item: shown in bold, and what a click on the icon itself does.
    _menu->setDefaultAction(open);

    _icon->setIcon(_base);
    _icon->setToolTip(QStringLiteral("Kanvio"));
    _icon->setContextMenu(_menu.get());
    connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
}

Tray::~Tray() {
    _icon->hide();
}

void Tray::show() {
    _icon->show();
}

void Tray::hide() {
    _icon->hide();
}

void Tray::set_unread_count(int count) {
    count = std::max(count, 0);
    if (count == _count) return;
    _count = count;
    _icon->setIcon(badged(_base, _count));
}

QIcon Tray::badged(const QIcon& base, int count) {
    if (count <= 0) return base;
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QIcon icon;
    for (const int size : SIZES)
        icon.addPixmap(badged_pixmap(base, size, text));
    return icon;
}

} // namespace kanvio::ui
