#include "ui/settings/endpoints.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "core/base/build_settings.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;

EndpointsCard::EndpointsCard(QWidget* parent) : SettingsCard(parent) {
    body()->addWidget(
        st::label(QCoreApplication::translate("Workspaces", "🔒  通信先について"), 11, theme::TEXT_SEC, this),
        0, Qt::AlignLeft);
    body()->addSpacing(4);
    auto* hosts =
        st::label(texts::endpoints(QString::fromUtf8(PRIMARY_DOMAIN), QString::fromUtf8(SECONDARY_DOMAIN),
                                   QString::fromUtf8(VERSION_HOST)),
                  11, theme::TEXT_MUT, this);
    hosts->setObjectName("endpoints");
    body()->addWidget(hosts, 0, Qt::AlignLeft);
}

} // namespace kanvio::ui
