#include "ui/opener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace kanvio::ui {

namespace {
Opener& current() {
    static Opener o;
    return o;
}
} // namespace

void open_url(const QString& url) {
    if (current()) {
        current()(url);
        return;
    }
    // StrictMode: the address is used as built, never guessed at.
    QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void set_opener(Opener o) {
    current() = std::move(o);
}

} // namespace kanvio::ui
