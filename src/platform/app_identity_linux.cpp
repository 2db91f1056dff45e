#include "platform/app_identity.hpp"

namespace kanvio::platform {

// The desktop knows the program by its desktop entry; there is nothing to register.
void adopt_app_id() {}
void ensure_start_menu_app_id() {}

void forget_entries_of_copied_program() {}

} // namespace kanvio::platform
