#pragma once
// Host names fixed at build time (CMake cache variables of the same names).
namespace kanvio {
inline constexpr const char* PRIMARY_DOMAIN = KANVIO_PRIMARY_DOMAIN;
inline constexpr const char* SECONDARY_DOMAIN = KANVIO_SECONDARY_DOMAIN;
inline constexpr const char* VERSION_HOST = KANVIO_VERSION_HOST;
} // namespace kanvio
