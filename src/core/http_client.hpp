#pragma once
// The one HTTPS client of the process (libcurl), shared by every thread for the life of
// the process: one connection cache, TLS always verified, per-wait time-outs.
#include <string>

namespace kanvio::http {

// The transport seam: tests and kanvio-dev point every host at a loopback address
// ("HOST:PORT") and trust an extra CA file. Host names stay the real ones, so TLS name
// checks are real. The shipped program never sets it.
struct TransportOverride {
    std::string connect_to; // "127.0.0.1:8443"; empty for none
    std::string ca_file;    // PEM file of an extra CA; empty for none
};
void set_transport_override(const TransportOverride& o);

} // namespace kanvio::http
