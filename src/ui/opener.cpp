#include "ui/opener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace kanvio::ui {

namespace {
Opener g_opener;
} // namespace

void open_url(const QString& url) {
    if (g_opener) {
        g_opener(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void set_opener(Opener o) {
    g_opener = std::move(o);
}

} // namespace kanvio::ui
