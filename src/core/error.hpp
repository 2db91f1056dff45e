#pragma once
// One error type for the whole program. The text never contains an API key.
#include <stdexcept>
#include <string>

namespace kanvio {

enum class ErrorCategory {
    Store,           // SQLite failed, or a record lacks a value the store needs
    HttpStatus,      // the service answered 400..599
    Network,         // connection, TLS or time-out failure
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

// A final status from 400 to 599. The text holds the three digits, the reason
// phrase and the address as scheme, host and path.
class HttpStatusError : public Error {
public:
    HttpStatusError(int status, const std::string& what)
        : Error(ErrorCategory::HttpStatus, what), _status(status) {}
    int status() const noexcept { return _status; }

private:
    int _status;
};

} // namespace kanvio
