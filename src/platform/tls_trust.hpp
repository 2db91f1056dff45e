#pragma once
// Makes TLS verify servers against the operating system's certificate store, before any
// network use. Returns false when that cannot be put in force; start-up goes on silently.
namespace kanvio::platform {

bool install_system_trust();

} // namespace kanvio::platform
