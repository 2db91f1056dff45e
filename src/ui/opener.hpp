#pragma once
// Every address the program opens goes through here, so tests can see it instead of a browser.
#include <QString>
#include <functional>

namespace kanvio::ui {

// Opens `url` in the user's default web browser; does not wait, reports nothing.
void open_url(const QString& url);

using Opener = std::function<void(const QString&)>;
// Replaces the browser; an empty opener restores the default.
void set_opener(Opener o);

} // namespace kanvio::ui
