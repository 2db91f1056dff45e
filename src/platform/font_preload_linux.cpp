/*
 * Runs FcInit on its own thread; wait() joins it once, and later calls return immediately.
 */
#include "platform/font_preload.hpp"

#include <fontconfig/fontconfig.h>

namespace kanvio::platform {

FontPreload::FontPreload() : _thread([] { FcInit(); }) {}

FontPreload::~FontPreload() {
    wait();
}

void FontPreload::wait() {
    if (_thread.joinable()) _thread.join();
}

} // namespace kanvio::platform
