#include "ui/opener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace kanvio::ui {

namespace {
Opener& current() {
    static Opener opener;
    return opener;
}
} // namespace

void open_url(const QString& url) {
    if (current())
        current()(url);
    else
        QDesktopServices::openUrl(QUrl(url));
}

void set_opener(Opener o) {
    current() = std::move(o);
}

} // namespace kanvio::ui
