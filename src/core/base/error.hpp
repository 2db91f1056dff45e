#pragma once
// One error type for the whole program. The text never contains an API key.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kanvio {

enum class ErrorCategory {
    Store,           // SQLite failed, or a record lacks a value the store needs
    HttpStatus,      // the service answered 400..599
    Network,         // connection, TLS or time-out failure
    Proxy,           // the proxy was not found, not reachable, or refused the tunnel; names the proxy
    Decode,          // a reply body that is not the JSON we expect
    ConfigFile,      // config.json cannot be read or written
    CredentialStore, // the system credential store refused or is unavailable
    KeyUnreadable,   // the credential store holds an entry it could not give (locked, unlock refused)
    Input,           // a value from outside that we refuse before using it
    Stopped,         // the thread's work was asked to stop in the middle of it
    System,          // a file or call of the operating system failed (autostart entry, folders)
};

const char* category_name(ErrorCategory c) noexcept;

class Error : public std::runtime_error {
public:
    Error(ErrorCategory category, const std::string& what)
        : std::runtime_error(what), _category(category) {}
    ErrorCategory category() const noexcept { return _category; }

private:
    ErrorCategory _category;
};

// What a reply said about the service's request limit and its clock; a member is absent
// when its header was missing or unreadable.
struct RateLimitInfo {
    std::optional<std::int64_t> limit;       // X-RateLimit-Limit: requests per window
    std::optional<std::int64_t> remaining;   // X-RateLimit-Remaining
    std::optional<std::int64_t> reset;       // X-RateLimit-Reset: UTC epoch seconds
    std::optional<std::int64_t> retry_after; // Retry-After, as seconds from the reply
    std::optional<std::int64_t> date;        // the reply's Date header, UTC epoch seconds
};

// A final status from 400 to 599. The text holds the three digits, the reason
// phrase and the address as scheme, host and path.
class HttpStatusError : public Error {
public:
    HttpStatusError(int status, const std::string& what, RateLimitInfo rate = {})
        : Error(ErrorCategory::HttpStatus, what), _status(status), _rate(rate) {}
    int status() const noexcept { return _status; }
    const RateLimitInfo& rate() const noexcept { return _rate; }

private:
    int _status;
    RateLimitInfo _rate;
};

// 429: the service's request limit is spent. Callers wait for the reset before asking
// that space again.
class RateLimitError : public HttpStatusError {
public:
    RateLimitError(const std::string& what, RateLimitInfo rate) : HttpStatusError(429, what, rate) {}
};

} // namespace kanvio
