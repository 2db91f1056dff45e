#include "ui/update_banner.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/base/build_settings.hpp"
#include "ui/opener.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace {

// Screen readers see the banner as a button that can be pressed.
class BannerAccessible : public QAccessibleWidget {
public:
    explicit BannerAccessible(UpdateBanner* banner) : QAccessibleWidget(banner, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<UpdateBanner*>(widget())->text().trimmed();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<UpdateBanner*>(widget())->activate();
    }
};

QAccessibleInterface* banner_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("kanvio::ui::UpdateBanner") && object != nullptr &&
        object->isWidgetType())
        return new BannerAccessible(static_cast<UpdateBanner*>(object));
    return nullptr;
}

} // namespace

UpdateBanner::UpdateBanner(QWidget* parent) : QLabel(parent) {
    static const bool factory_installed = [] {
        QAccessible::installFactory(banner_accessible);
        return true;
    }();
    (void)factory_installed;
    setObjectName("update_banner");
    setTextFormat(Qt::PlainText); // the version comes from the network
    setFont(theme::F(11));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QLabel#update_banner { background: %1; color: %2; border: none; "
                                 "border-radius: 0; padding: 4px 0; }")
                      .arg(theme::css(theme::BANNER_FACE), theme::css(theme::BANNER_TEXT)));
    hide();
}

void UpdateBanner::show_text(const QString& banner_text) {
    if (_shown) return;
    _shown = true;
    setText(banner_text);
    setAccessibleName(text().trimmed());
    show();
}

void UpdateBanner::activate() {
    open_url(product_page());
}

QString UpdateBanner::product_page() {
    return QStringLiteral("https://%1/app/kanvio-desktop/").arg(QString::fromUtf8(VERSION_HOST));
}

void UpdateBanner::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        activate();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void UpdateBanner::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace kanvio::ui
