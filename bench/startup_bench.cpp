// Start-up time to the first shown window and peak RSS, kanvio beside a bare Qt window.
// Run inside tests/run-headless (it needs an X server):
//   tests/run-headless build/bench/bench/startup_bench [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_windows.hpp"

namespace {

struct Sample {
    double ms = 0;
    long rss_kib = 0;
    long private_kib = 0; // private (dirty + clean) memory once settled: what this process alone costs
};

long private_kib_of(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    if (f == nullptr) return 0;
    long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long kib = 0;
        if (std::sscanf(line, "Private_Clean: %ld kB", &kib) == 1 || std::sscanf(line, "Private_Dirty: %ld kB", &kib) == 1)
            total += kib;
    }
    std::fclose(f);
    return total;
}

Sample run_once(const std::string& exe, const std::string& home) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Sample s;
    std::vector<kanvio::test::XWindowInfo> ws;
    int early_status = 0;
    rusage early{};
    while (ws.empty()) {
        if (::wait4(pid, &early_status, WNOHANG, &early) == pid) {
            std::fprintf(stderr, "%s ended before showing a window (status %d)\n", exe.c_str(), early_status);
            s.rss_kib = early.ru_maxrss;
            return s;
        }
        ws = kanvio::test::visible_windows_of(pid);
        if (ws.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(20)) break;
    }
    s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Let it settle, then close it as a window manager would and collect its peak RSS.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.private_kib = private_kib_of(pid);
    for (const auto& w : ws) kanvio::test::request_close(w.id);
    int status = 0;
    rusage ru{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::wait4(pid, &status, WNOHANG, &ru) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &ru);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.rss_kib = ru.ru_maxrss;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const std::string dir = std::filesystem::path(argv[0]).parent_path().parent_path().string();
    const std::string kanvio = dir + "/kanvio";
    const std::string bare = dir + "/bench/bare_window";
    char tmpl[] = "/tmp/kanvio-startup-XXXXXX";
    const std::string home = ::mkdtemp(tmpl);

    std::vector<double> k_ms, b_ms, k_rss, b_rss, k_priv, b_priv;
    run_once(kanvio, home); // first start creates the files; measure the ordinary starts
    run_once(bare, home);
    for (int i = 0; i < runs; ++i) {
        const Sample b = run_once(bare, home);
        const Sample k = run_once(kanvio, home);
        b_ms.push_back(b.ms);
        k_ms.push_back(k.ms);
        b_rss.push_back(static_cast<double>(b.rss_kib));
        k_rss.push_back(static_cast<double>(k.rss_kib));
        b_priv.push_back(static_cast<double>(b.private_kib));
        k_priv.push_back(static_cast<double>(k.private_kib));
    }
    std::filesystem::remove_all(home);
    std::printf("start-up to first shown window, median of %d runs (Xvfb)\n", runs);
    std::printf("  bare Qt window: %7.1f ms   peak RSS %6.1f MiB   private %6.1f MiB\n", median(b_ms),
                median(b_rss) / 1024, median(b_priv) / 1024);
    std::printf("  kanvio:         %7.1f ms   peak RSS %6.1f MiB   private %6.1f MiB\n", median(k_ms),
                median(k_rss) / 1024, median(k_priv) / 1024);
    std::printf("  ratio:          %7.2f x    peak RSS %6.2f x      private %6.2f x\n", median(k_ms) / median(b_ms),
                median(k_rss) / median(b_rss), median(k_priv) / median(b_priv));
    return 0;
}
