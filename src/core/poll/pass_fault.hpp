#pragma once
// Why a request of a pass failed, as the windows name it: a small pure table over the
// error's category and status, so the health the user sees follows one rule.
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/poll/pass_outcome.hpp"

namespace kanvio {

// What the failed request asked for: a 404 means something else for each.
enum class RequestKind {
    IssueList, // a project's issue list: 404 is the project gone
    Comments,  // an issue's comment list: 404 is an issue gone between two requests
    Myself,    // the key owner's user: every space has it, so 404 is the space gone
    Issue,     // one issue by its key (pin by key): 404 is only "no such issue here"
};

// The fault of a failure of `category` (with `status` for HttpStatus) on a request of `kind`.
FaultKind classify_failure(ErrorCategory category, int status, RequestKind kind);

// Faults after which the pass asks the space nothing more: they hold for all its projects.
bool is_space_wide(FaultKind fault);

struct Failure {
    FaultKind fault = FaultKind::Other;
    std::string detail; // the error's text; never a key
    RateLimitInfo rate; // what a status error's headers said
    std::optional<ErrorCategory> category; // none for an error that is not ours
    int status = 0;                        // the HTTP status of a status error
};

// Reads the current failure (an exception_ptr from a catch block).
Failure classify(const std::exception_ptr& error, RequestKind kind);

} // namespace kanvio
