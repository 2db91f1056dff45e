#pragma once
// Every address the program opens in the browser goes through here, so tests can replace it.
#include <QString>
#include <functional>

namespace kanvio::ui {

void open_url(const QString& url);
using Opener = std::function<void(const QString&)>;
void set_opener(Opener o); /* empty restores default */

} // namespace kanvio::ui
