#pragma once
// The update banner: hidden until the update check (newer_published_version, run by the
// window) names a newer version than the running one, then a strip across the main window
// between the status area and the tab bar. A click opens the product page; the banner stays.
#include <QLabel>

namespace kanvio::ui {

class UpdateBanner : public QLabel {
    Q_OBJECT
public:
    explicit UpdateBanner(QWidget* parent = nullptr);

    // Shows the banner with `text` (texts::update_banner of the published version). At
    // most once per run: later calls change nothing.
    void show_text(const QString& text);
    // Opens the product page, as a click does.
    void activate();

    // "https://{version host}/app/kanvio-desktop/".
    static QString product_page();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _shown = false;
};

} // namespace kanvio::ui
