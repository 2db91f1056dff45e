#pragma once
// The desktop's own proxy settings, handed to the HTTPS client as its resolver at start-up:
// libproxy on Linux (GNOME and KDE settings, PAC, WPAD), WinHTTP on Windows (the user's
// Internet Settings, a PAC address, WPAD). The proxy environment variables still come first
// (the client reads them itself).
#include "core/service/proxy.hpp"

namespace kanvio::platform {

http::ProxyResolver system_proxy_resolver();

} // namespace kanvio::platform
