/*
 * Maps each error category to a fixed lower-case English name.
 */
#include "core/base/error.hpp"

namespace kanvio {

// The switch has no default, so compilers can warn when a new category lacks a case. A value
// outside the enumeration falls through to "unknown".
const char* category_name(ErrorCategory c) noexcept {
    switch (c) {
    case ErrorCategory::Store: return "store";
    case ErrorCategory::HttpStatus: return "http status";
    case ErrorCategory::Network: return "network";
    case ErrorCategory::Proxy: return "proxy";
    case ErrorCategory::Decode: return "decode";
    case ErrorCategory::ConfigFile: return "config";
    case ErrorCategory::CredentialStore: return "credential store";
    case ErrorCategory::KeyUnreadable: return "key unreadable";
    case ErrorCategory::Input: return "input";
    case ErrorCategory::Stopped: return "stopped";
    case ErrorCategory::System: return "system";
    }
    return "unknown";
}

} // namespace kanvio
