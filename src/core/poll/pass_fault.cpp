#include "core/poll/pass_fault.hpp"

namespace kanvio {

FaultKind classify_failure(ErrorCategory category, int status, RequestKind kind) {
    switch (category) {
    case ErrorCategory::Network:
        return FaultKind::Unreachable;
    case ErrorCategory::Proxy:
        return FaultKind::ProxyFailed;
    case ErrorCategory::KeyUnreadable:
        return FaultKind::KeyUnreadable;
    case ErrorCategory::HttpStatus:
        if (status == 401 || status == 403) return FaultKind::KeyRefused;
        if (status == 429) return FaultKind::RateLimited;
        if (status == 404) {
            if (kind == RequestKind::IssueList) return FaultKind::ProjectGone;
            if (kind == RequestKind::Myself) return FaultKind::SpaceNotFound;
            return FaultKind::Other;
        }
        if (status >= 500 && status <= 599) return FaultKind::ServiceError;
        return FaultKind::Other;
    default:
        return FaultKind::Other;
    }
}

bool is_space_wide(FaultKind fault) {
    return fault == FaultKind::KeyRefused || fault == FaultKind::SpaceNotFound ||
           fault == FaultKind::RateLimited || fault == FaultKind::KeyUnreadable;
}

Failure classify(const std::exception_ptr& error, RequestKind kind) {
    Failure out;
    try {
        std::rethrow_exception(error);
    } catch (const HttpStatusError& e) {
        out.fault = classify_failure(e.category(), e.status(), kind);
        out.detail = e.what();
        out.rate = e.rate();
        out.category = e.category();
        out.status = e.status();
    } catch (const Error& e) {
        out.fault = classify_failure(e.category(), 0, kind);
        out.detail = e.what();
        out.category = e.category();
    } catch (const std::exception& e) {
        out.detail = e.what();
    } catch (...) {
        out.detail = "unknown error";
    }
    return out;
}

} // namespace kanvio
