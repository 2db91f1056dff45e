/*
 * Linux side of the core's operating-system calls, each a thin wrapper over the C++ library, POSIX
 * or a Linux extension that keeps no state of its own.
 */
#include <pthread.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/os.hpp"

namespace kanvio::os {

// An unset or empty HOME falls back to the user's entry in the password database.
std::filesystem::path home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    const passwd* pw = ::getpwuid(::getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? std::filesystem::path(pw->pw_dir)
                                                    : std::filesystem::path();
}

std::FILE* open_file(const std::filesystem::path& p, const char* mode) {
    return std::fopen(p.c_str(), mode);
}

// fsync does not see bytes still in stdio's buffer, so the caller must fflush `f` first.
void flush_to_disk(std::FILE* f) {
    ::fsync(::fileno(f));
}

// Both paths must lie on one filesystem: rename does not copy across devices but returns an error.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

std::string error_text(const std::error_code& ec) {
    return ec.message();
}

std::tm local_tm(std::time_t t) {
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

// Linux keeps at most 15 characters of a thread's name.
void set_current_thread_name(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

std::chrono::nanoseconds time_since_boot() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace kanvio::os
