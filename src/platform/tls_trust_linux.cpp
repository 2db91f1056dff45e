#include <filesystem>

#include "platform/tls_trust.hpp"

namespace kanvio::platform {

// Debian's libcurl already verifies against the system bundle that ca-certificates keeps
// from the OS store, so there is nothing to switch on; we only confirm it is there.
bool install_system_trust() {
    std::error_code ec;
    return std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt", ec);
}

} // namespace kanvio::platform
