// libcurl, loaded when the first request needs it rather than when the program starts.
//
// Debian's libcurl pulls in some thirty libraries (TLS, Kerberos, LDAP, SSH, IDN...), each
// mapped and bound at load, which more than doubled what the dynamic loader does before the
// window could show. The program is linked without libcurl; these definitions stand in for
// the functions the client calls and forward them to the library, opened once on first use.
// When it cannot be opened, every call fails the way libcurl's own do, and the client reports
// "cannot initialise the HTTPS client" as it would for any failed initialisation.
// The definitions below share names with libcurl's type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

using generic_function = void (*)();

// X(name): every non-variadic libcurl function the program calls, with its own prototype.
#define KANVIO_CURL_FUNCTIONS(X)                                                                          \
    X(curl_global_init)                                                                                   \
    X(curl_global_cleanup)                                                                                \
    X(curl_free)                                                                                          \
    X(curl_slist_append)                                                                                  \
    X(curl_slist_free_all)                                                                                \
    X(curl_easy_init)                                                                                     \
    X(curl_easy_cleanup)                                                                                  \
    X(curl_easy_reset)                                                                                    \
    X(curl_easy_perform)                                                                                  \
    X(curl_easy_strerror)                                                                                 \
    X(curl_multi_init)                                                                                    \
    X(curl_multi_cleanup)                                                                                 \
    X(curl_multi_add_handle)                                                                              \
    X(curl_multi_remove_handle)                                                                           \
    X(curl_multi_perform)                                                                                 \
    X(curl_multi_poll)                                                                                    \
    X(curl_multi_wait)                                                                                    \
    X(curl_multi_wakeup)                                                                                  \
    X(curl_multi_info_read)                                                                               \
    X(curl_multi_strerror)                                                                                \
    X(curl_share_init)                                                                                    \
    X(curl_share_cleanup)                                                                                 \
    X(curl_share_strerror)                                                                                \
    X(curl_url)                                                                                           \
    X(curl_url_cleanup)                                                                                   \
    X(curl_url_dup)                                                                                       \
    X(curl_url_get)                                                                                       \
    X(curl_url_set)                                                                                       \
    X(curl_version)

struct Library {
#define KANVIO_CURL_POINTER(name) decltype(&::name) name = nullptr;
    KANVIO_CURL_FUNCTIONS(KANVIO_CURL_POINTER)
#undef KANVIO_CURL_POINTER
    CURLcode (*curl_easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*curl_easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLMcode (*curl_multi_setopt)(CURLM*, CURLMoption, ...) = nullptr;
    CURLSHcode (*curl_share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    bool loaded = false;
};

template <typename F> bool resolve(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    return out != nullptr;
}

Library open_library() {
    Library lib;
    // RTLD_LOCAL: lookups go through this handle only, never back to the definitions below.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "kanvio: cannot load libcurl: %s\n", ::dlerror());
        return lib;
    }
    bool all = true;
#define KANVIO_CURL_RESOLVE(name) all = resolve(handle, #name, lib.name) && all;
    KANVIO_CURL_FUNCTIONS(KANVIO_CURL_RESOLVE)
    KANVIO_CURL_RESOLVE(curl_easy_setopt)
    KANVIO_CURL_RESOLVE(curl_easy_getinfo)
    KANVIO_CURL_RESOLVE(curl_multi_setopt)
    KANVIO_CURL_RESOLVE(curl_share_setopt)
#undef KANVIO_CURL_RESOLVE
    if (!all) {
        std::fprintf(stderr, "kanvio: libcurl.so.4 lacks a function this program needs\n");
        return Library{};
    }
    lib.loaded = true;
    return lib; // the handle stays open for the program's life
}

// Opened once, by whichever thread asks first (a function-local static is thread-safe).
const Library* curl_library() {
    static const Library lib = open_library();
    return lib.loaded ? &lib : nullptr;
}

// The variadic setters take one argument whose type the option's number tells, as libcurl
// itself reads it: a long, an object pointer, a function pointer or a curl_off_t.
template <typename Setter, typename Handle, typename Option>
auto forward_option(Setter set, Handle* handle, Option option, va_list args) {
    const long kind = static_cast<long>(option);
    if (kind < CURLOPTTYPE_OBJECTPOINT) return set(handle, option, va_arg(args, long));
    if (kind < CURLOPTTYPE_FUNCTIONPOINT) return set(handle, option, va_arg(args, void*));
    if (kind < CURLOPTTYPE_OFF_T) return set(handle, option, va_arg(args, generic_function));
    if (kind < CURLOPTTYPE_BLOB) return set(handle, option, va_arg(args, curl_off_t));
    return set(handle, option, va_arg(args, void*));
}

// An option setter of the library, or `fail` without one.
template <typename Result, typename Handle, typename Option>
Result set_option(Result (*Library::*setter)(Handle*, Option, ...), Result fail, Handle* handle, Option option,
                  va_list args) {
    const Library* lib = curl_library();
    return lib != nullptr ? forward_option(lib->*setter, handle, option, args) : fail;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Library* lib = curl_library();
    return lib != nullptr ? lib->curl_global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
    if (const Library* lib = curl_library()) lib->curl_global_cleanup();
}

const char* curl_easy_strerror(CURLcode code) {
    const Library* lib = curl_library();
    return lib != nullptr ? lib->curl_easy_strerror(code) : "libcurl could not be loaded";
}

const char* curl_multi_strerror(CURLMcode code) {
    const Library* lib = curl_library();
    return lib != nullptr ? lib->curl_multi_strerror(code) : "libcurl could not be loaded";
}

const char* curl_share_strerror(CURLSHcode code) {
    const Library* lib = curl_library();
    return lib != nullptr ? lib->curl_share_strerror(code) : "libcurl could not be loaded";
}

char* curl_version() {
    const Library* lib = curl_library();
    static char none[] = "libcurl not loaded";
    return lib != nullptr ? lib->curl_version() : none;
}

// The rest cannot be reached without a handle that curl_*_init made, so the library is
// there whenever they are called; they still fail cleanly if it is not.
#define KANVIO_CURL_FORWARD(ret, name, params, args, fail)                                                \
    ret name params {                                                                                     \
        const Library* lib = curl_library();                                                              \
        if (lib == nullptr) return fail;                                                                  \
        return lib->name args;                                                                            \
    }
#define KANVIO_CURL_FORWARD_VOID(name, params, args)                                                      \
    void name params {                                                                                    \
        if (const Library* lib = curl_library()) lib->name args;                                          \
    }

KANVIO_CURL_FORWARD_VOID(curl_free, (void* p), (p))
KANVIO_CURL_FORWARD(curl_slist*, curl_slist_append, (curl_slist * list, const char* s), (list, s), nullptr)
KANVIO_CURL_FORWARD_VOID(curl_slist_free_all, (curl_slist * list), (list))
KANVIO_CURL_FORWARD(CURL*, curl_easy_init, (), (), nullptr)
KANVIO_CURL_FORWARD_VOID(curl_easy_cleanup, (CURL * h), (h))
KANVIO_CURL_FORWARD_VOID(curl_easy_reset, (CURL * h), (h))
KANVIO_CURL_FORWARD(CURLcode, curl_easy_perform, (CURL * h), (h), CURLE_FAILED_INIT)
KANVIO_CURL_FORWARD(CURLM*, curl_multi_init, (), (), nullptr)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * m), (m), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_poll,
                    (CURLM * m, struct curl_waitfd extra[], unsigned int count, int timeout_ms, int* numfds),
                    (m, extra, count, timeout_ms, numfds), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_wait,
                    (CURLM * m, struct curl_waitfd extra[], unsigned int count, int timeout_ms, int* numfds),
                    (m, extra, count, timeout_ms, numfds), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * m), (m), CURLM_BAD_HANDLE)
KANVIO_CURL_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left), nullptr)
KANVIO_CURL_FORWARD(CURLSH*, curl_share_init, (), (), nullptr)
KANVIO_CURL_FORWARD(CURLSHcode, curl_share_cleanup, (CURLSH * s), (s), CURLSHE_INVALID)
KANVIO_CURL_FORWARD(CURLU*, curl_url, (), (), nullptr)
KANVIO_CURL_FORWARD_VOID(curl_url_cleanup, (CURLU * u), (u))
KANVIO_CURL_FORWARD(CURLU*, curl_url_dup, (CURLU * u), (u), nullptr)
KANVIO_CURL_FORWARD(CURLUcode, curl_url_get, (CURLU * u, CURLUPart what, char** part, unsigned int flags),
                    (u, what, part, flags), CURLUE_OUT_OF_MEMORY)
KANVIO_CURL_FORWARD(CURLUcode, curl_url_set, (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
                    (u, what, part, flags), CURLUE_OUT_OF_MEMORY)

#undef KANVIO_CURL_FORWARD
#undef KANVIO_CURL_FORWARD_VOID

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLcode result = set_option(&Library::curl_easy_setopt, CURLE_FAILED_INIT, handle, option, args);
    va_end(args);
    return result;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLMcode result = set_option(&Library::curl_multi_setopt, CURLM_BAD_HANDLE, multi, option, args);
    va_end(args);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Library* lib = curl_library();
    if (lib == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return lib->curl_easy_getinfo(handle, info, out);
}

// CURLSHOPT_SHARE and _UNSHARE take an int (a curl_lock_data), the lock functions a function
// pointer, the user data a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    const Library* lib = curl_library();
    if (lib == nullptr) return CURLSHE_INVALID;
    va_list args;
    va_start(args, option);
    CURLSHcode result = CURLSHE_BAD_OPTION;
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        result = lib->curl_share_setopt(share, option, va_arg(args, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = lib->curl_share_setopt(share, option, va_arg(args, generic_function));
        break;
    default:
        result = lib->curl_share_setopt(share, option, va_arg(args, void*));
        break;
    }
    va_end(args);
    return result;
}

} // extern "C"
