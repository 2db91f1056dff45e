#pragma once
// What the user does to issues (open, pin, unpin, pin by key) are operations of the main
// window; here is what the pin by key's message box says of a workspace it could not ask.
#include <string>

#include "core/poll/pass_fault.hpp"

namespace kanvio::ui {

// Why a failure kept a workspace from answering, as the message box says it (one line).
std::string unasked_reason(const Failure& failure);

} // namespace kanvio::ui
