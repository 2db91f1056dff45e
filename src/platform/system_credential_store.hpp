#pragma once
// The platform's credential store: the Secret Service (libsecret) on Linux, the Windows
// Credential Manager on Windows. There is no plaintext fallback.
#include <functional>
#include <memory>
#include <string>

#include "core/config/credential_store.hpp"

namespace kanvio::platform {

std::shared_ptr<CredentialStore> make_system_credential_store();

// Asked when the entry of `space` sits in a locked keyring: true when the keyring was
// unlocked. The default (an empty function) is the Secret Service's own unlock prompt;
// tests put a stand-in here for the user's answer to it. Linux only.
using UnlockPrompt = std::function<bool(const std::string& space)>;
void set_unlock_prompt(UnlockPrompt prompt);

} // namespace kanvio::platform
