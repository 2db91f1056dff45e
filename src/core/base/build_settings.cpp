/*
 * Copies the generated values into constants with external linkage, so other sources need only the
 * plain header.
 */
#include "core/base/build_settings.hpp"

#include "core/build_config.hpp"

namespace kanvio {
const char* const PRIMARY_DOMAIN = build_config::PRIMARY_DOMAIN;
const char* const SECONDARY_DOMAIN = build_config::SECONDARY_DOMAIN;
const char* const VERSION_HOST = build_config::VERSION_HOST;
const char* const APP_VERSION = build_config::APP_VERSION;
} // namespace kanvio
