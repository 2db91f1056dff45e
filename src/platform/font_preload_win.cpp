/*
 * Preloads nothing on this platform, so wait() returns at once.
 */
#include "platform/font_preload.hpp"

namespace kanvio::platform {

FontPreload::FontPreload() = default;

FontPreload::~FontPreload() = default;

void FontPreload::wait() {}

} // namespace kanvio::platform
