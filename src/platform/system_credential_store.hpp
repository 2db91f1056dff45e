#pragma once
// The platform's credential store: the Secret Service (libsecret) on Linux, the Windows
// Credential Manager on Windows. There is no plaintext fallback.
#include <memory>

#include "core/credential_store.hpp"

namespace kanvio::platform {

std::shared_ptr<CredentialStore> make_system_credential_store();

} // namespace kanvio::platform
