/*
 * Shows a request for support and a button that opens the tip page, whose address texts::tip_url()
 * builds from VERSION_HOST.
 */
#include "ui/settings/support.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "core/base/build_settings.hpp"
#include "ui/opener.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;

SupportCard::SupportCard(QWidget* parent) : SettingsCard(parent) {
    add(st::label(QCoreApplication::translate("Settings",
                                              "このアプリは無料でご利用いただけます\n"
                                              "気に入ったら投げ銭で応援していただけると嬉しいです 🙏"),
                  12, theme::TEXT_MUT, this),
        0, 8);
    auto* tip =
        st::button(QCoreApplication::translate("Settings", "☕  投げ銭で応援する"),
                   {theme::ACCENT_PIN, theme::PIN_HOVER, theme::ON_ACCENT, std::nullopt, 12, 36}, this);
    tip->setObjectName("tip_btn");
    // The card is the connection's context, so the connection ends with it. The lambda captures
    // nothing and works out the address on each click.
    connect(tip, &QPushButton::clicked, this,
            [] { open_url(texts::tip_url(QString::fromUtf8(VERSION_HOST))); });
    add(tip, 0, 0);
}

} // namespace kanvio::ui
