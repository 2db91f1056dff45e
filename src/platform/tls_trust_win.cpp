#include "platform/tls_trust.hpp"

namespace kanvio::platform {

// The HTTPS client asks libcurl for the Windows certificate store on every handle
// (CURLSSLOPT_NATIVE_CA), so the system store is always in force here.
bool install_system_trust() { return true; }

} // namespace kanvio::platform
