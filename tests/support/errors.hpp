#pragma once
// Runs `call`, which must throw kanvio::Error, and returns that error.
#include <gtest/gtest.h>

#include "core/base/error.hpp"

namespace kanvio::test {

template <class F> Error failure_of(F&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no kanvio::Error thrown";
    return Error(ErrorCategory::Input, "");
}

} // namespace kanvio::test
