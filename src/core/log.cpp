#include "core/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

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

void default_sink(Level level, std::string_view text) {
    if (level != Level::Error) return;
    std::string line(text);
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
        default_sink(level, text);
}

} // namespace kanvio::log
