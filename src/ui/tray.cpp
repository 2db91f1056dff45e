#include "ui/tray.hpp"

#include <QAction>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/tray_balloon.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace {

const QColor BADGE_FACE{0xE5, 0x39, 0x35};
const QColor BADGE_TEXT{0xFF, 0xFF, 0xFF};
const QColor WARNING_FACE{0xFF, 0xB3, 0x00};
const QColor WARNING_EDGE{0x5D, 0x40, 0x37};
// The sizes notification areas ask for, on Linux panels and on Windows at 100 to 200 %.
constexpr int SIZES[] = {16, 20, 22, 24, 32, 40, 48, 64};

QPixmap sized_pixmap(const QIcon& base, int size) {
    QPixmap pixmap = base.pixmap(QSize(size, size));
    if (pixmap.isNull() || pixmap.width() != size) {
        QPixmap scaled(size, size);
        scaled.fill(Qt::transparent);
        QPainter p(&scaled);
        p.drawPixmap(QRect(0, 0, size, size), pixmap);
        p.end();
        pixmap = scaled;
    }
    return pixmap;
}

void draw_badge(QPainter& p, int size, const QString& text) {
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
}

// An amber triangle with "!" in the bottom left corner, apart from the badge's corner.
void draw_warning(QPainter& p, int size) {
    const qreal side = std::max(9.0, size * 0.6);
    const qreal top = size - side * 0.9;
    QPainterPath triangle;
    triangle.moveTo(side / 2.0, top);
    triangle.lineTo(side, size - 0.5);
    triangle.lineTo(0.5, size - 0.5);
    triangle.closeSubpath();
    p.fillPath(triangle, WARNING_FACE);
    p.setPen(QPen(WARNING_EDGE, std::max(1.0, size / 32.0)));
    p.drawPath(triangle);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(7, static_cast<int>(side * 0.62)));
    p.setFont(font);
    p.drawText(QRectF(0, top + side * 0.12, side, size - top - side * 0.12), Qt::AlignCenter,
               QStringLiteral("!"));
}

QPixmap marked_pixmap(const QIcon& base, int size, const QString& badge, bool warning) {
    QPixmap pixmap = sized_pixmap(base, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (!badge.isEmpty()) draw_badge(p, size, badge);
    if (warning) draw_warning(p, size);
    return pixmap;
}

// The badged icon, drawn at whatever size is asked each time it is asked. An icon made of
// added pixmaps hands its scaled copies to Qt's process-wide pixmap cache, where the icons of
// earlier counts stayed after the icon had moved on (up to the cache's 10 MB): the program
// grew a little with every change of the count.
class BadgeIconEngine : public QIconEngine {
public:
    BadgeIconEngine(QIcon base, QString text, bool warning)
        : _base(std::move(base)), _text(std::move(text)), _warning(warning) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0) return {};
        return marked_pixmap(_base, side, _text, _warning);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0) return;
        const int pixels = static_cast<int>(std::lround(side * ratio));
        QRect square(0, 0, side, side);
        square.moveCenter(rect.center());
        painter->drawPixmap(square, pixmap(QSize(pixels, pixels), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int size : SIZES)
            sizes.append(QSize(size, size));
        return sizes;
    }
    QIconEngine* clone() const override { return new BadgeIconEngine(_base, _text, _warning); }
    QString key() const override { return QStringLiteral("KanvioBadge"); }

private:
    QIcon _base;
    QString _text;
    bool _warning;
};

// What the badge says: nothing at 0, "99+" above 99.
QString badge_text(int count) {
    return count <= 0 ? QString() : count > 99 ? QStringLiteral("99+") : QString::number(count);
}

} // namespace

std::unique_ptr<Tray> Tray::create() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    const QIcon& base = theme::program_icon();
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
    _menu->addAction(texts::tray_quit(), this, &Tray::quitRequested)->setObjectName("tray_quit");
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

void Tray::show_balloon(const QString& title, const QString& text) {
    if (platform::raise_silent_balloon(title.toStdString(), text.toStdString())) return;
    _icon->showMessage(title, text, QSystemTrayIcon::NoIcon);
}

void Tray::set_unread_count(int count) {
    count = std::max(count, 0);
    if (count == _count) return;
    const bool same_look = badge_text(count) == badge_text(_count);
    _count = count;
    // Above 99 the badge says "99+" whatever the count: the icon stays as it is.
    if (!same_look) _icon->setIcon(badged(_base, _count, _warning));
}

void Tray::set_health(bool warning, const QString& tooltip) {
    _icon->setToolTip(tooltip);
    if (warning == _warning) return;
    _warning = warning;
    _icon->setIcon(badged(_base, _count, _warning));
}

QIcon Tray::badged(const QIcon& base, int count, bool warning) {
    if (count <= 0 && !warning) return base;
    return QIcon(new BadgeIconEngine(base, badge_text(count), warning));
}

} // namespace kanvio::ui
