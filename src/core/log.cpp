#include "core/log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "core/os.hpp"

namespace kanvio::log {

namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<const Sink> sink;
};

State& state() {
    static State s;
    return s;
}

// KANVIO_DEBUG=1 in the environment also prints the informational lines (passes,
// requests without their query, times), each with the local time and its channel.
bool debug_enabled() {
    static const bool on = [] {
        const char* v = std::getenv("KANVIO_DEBUG");
        return v != nullptr && *v != '\0' && std::string_view(v) != "0";
    }();
    return on;
}

void default_sink(std::string_view channel, Level level, std::string_view text) {
    if (level != Level::Error && !debug_enabled()) return;
    std::string line;
    if (debug_enabled()) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        const std::tm tm = os::local_tm(t);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(ms));
        line = stamp;
        line += level == Level::Error ? "E " : "I ";
        line += channel;
        line += ": ";
    }
    line += text;
    line += '\n';
    // One write per line, so lines from different threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void set_sink(Sink sink) {
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(state().mutex);
    state().sink = std::move(next);
}

void write(std::string_view channel, Level level, std::string_view text) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(state().mutex);
        sink = state().sink;
    }
    if (sink)
        (*sink)(channel, level, text);
    else
        default_sink(channel, level, text);
}

} // namespace kanvio::log
