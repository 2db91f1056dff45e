#pragma once
// The build's settings: where the program may connect and its version. Their values live in
// the generated build_config.hpp (CMake cache variables) and are compiled into
// build_settings.cpp alone, so changing one recompiles a single file.
namespace kanvio {
extern const char* const PRIMARY_DOMAIN;
extern const char* const SECONDARY_DOMAIN;
extern const char* const VERSION_HOST;
// The program's version in dotted-number form ("0.1.2").
extern const char* const APP_VERSION;
} // namespace kanvio
