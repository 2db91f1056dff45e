#pragma once
// Locks and unlocks the test session's gnome-keyring through the Secret Service, as a
// login, a screen lock or the user's unlock prompt would.
#include <string>

namespace kanvio::test {

// Locks the default collection with the service's Lock call. False when the call failed.
bool lock_default_collection();
// Unlocks it with its password (tests/run-headless uses "session-pass"), with no prompt.
bool unlock_default_collection(const std::string& password = "session-pass");
// Whether the default collection is locked now.
bool default_collection_locked();

} // namespace kanvio::test
