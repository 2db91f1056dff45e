/*
 * Appends one line per start-up step to the file named in the environment. Each mark first asks
 * for the shared descriptor and returns at once when there is none; otherwise it takes its
 * readings and writes them in a single call.
 */
#include "app/startup_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#if defined(__linux__)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif

namespace kanvio::startup_trace {

#if defined(__linux__)
namespace {

long long ns_of(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The second field of statm is the resident set in pages: with 4096-byte pages, 2500 pages give
// 10000 KiB. An unreadable file gives 0.
long resident_kib() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Opened once, on the first mark; -1 when no trace is asked for. O_APPEND keeps the lines of
// several threads whole.
int trace_file() {
    // Initialising a local static is thread-safe, so threads marking at once open one file. A
    // failed open gives -1 too, and then the trace stays off for the run.
    static const int fd = [] {
        const char* path = std::getenv("KANVIO_STARTUP_TRACE");
        if (path == nullptr || *path == '\0') return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return fd;
}

} // namespace

void mark(const char* step) {
    const int fd = trace_file();
    if (fd < 0) return;
    // The clocks are read before the heap and the resident set, so the cost of those readings
    // falls into the next step.
    const long long wall = ns_of(CLOCK_MONOTONIC);
    const long long cpu = ns_of(CLOCK_PROCESS_CPUTIME_ID);
    const struct mallinfo2 heap = ::mallinfo2();
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%s %lld %lld %zu %ld\n", step, wall, cpu,
                                heap.uordblks + heap.hblkhd, resident_kib());
    if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
}

#else

void mark(const char*) {}

#endif

} // namespace kanvio::startup_trace
