/*
 * Sends each log line to the installed sink, or to stderr when there is none, and then to a
 * size-limited file. write() takes the sink under one mutex and calls it after letting go; the
 * file has a mutex of its own, held while a line is filtered, the file opened or rotated, and the
 * line appended. The File methods take no lock themselves, so their callers must hold file_mutex.
 * set_file only records the options, and the first line that passes the filter opens the file.
 */
#include "core/base/log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/base/os.hpp"

namespace kanvio::log {

namespace {

// The log file: opened lazily at the first line after set_file, reopened after rotation.
struct File {
    FileOptions options;
    std::FILE* handle = nullptr;
    std::uint64_t size = 0;

    void close() {
        if (handle != nullptr) std::fclose(handle);
        handle = nullptr;
    }
    bool open() {
        std::error_code ec;
        std::filesystem::create_directories(options.path.parent_path(), ec);
        handle = os::open_file(options.path, "ab");
        if (handle == nullptr) return false;
        const auto existing = std::filesystem::file_size(options.path, ec);
        // Counting starts from what is already in the file, so the limit covers earlier runs'
        // lines too.
        size = ec ? 0 : existing;
        return true;
    }
    void rotate() {
        close();
        std::filesystem::path older = options.path;
        older += ".1";
        std::error_code ec;
        // Removed first: renaming onto an existing file fails on some systems.
        std::filesystem::remove(older, ec);
        std::filesystem::rename(options.path, older, ec);
        if (ec) std::filesystem::remove(options.path, ec); // never grow past the limit
        open();
    }
    void append(const std::string& line) {
        // A failed open drops this line only: the handle stays null, so the next line tries again.
        if (handle == nullptr && !open()) return;
        // An empty file is never rotated, however long the line. With max_bytes 100, a 150-byte
        // line goes into an empty file, but at size 60 a 50-byte line rotates first, since 110 >
        // 100.
        if (size > 0 && size + line.size() > options.max_bytes) {
            rotate();
            if (handle == nullptr) return;
        }
        if (std::fwrite(line.data(), 1, line.size(), handle) == line.size()) size += line.size();
        std::fflush(handle);
    }
};

struct State {
    std::mutex mutex;
    std::shared_ptr<const Sink> sink;
    std::mutex file_mutex;
    File file;
};

// Built on first use, so a line logged from another source's static initializer finds the mutexes
// ready.
State& state() {
    static State s;
    return s;
}

char level_letter(Level level) {
    switch (level) {
    case Level::Error: return 'E';
    case Level::Warning: return 'W';
    case Level::Info: break;
    }
    return 'I';
}

// "HH:MM:SS.mmm", or with the date in front for the file, which outlives a day.
std::string stamp(bool with_date) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm tm = os::local_tm(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char text[48];
    if (with_date)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(ms));
    return text;
}

// "<time> <level> <channel>: <text>", one line.
std::string stamped_line(std::string time, Level level, std::string_view channel, std::string_view text) {
    std::string line = std::move(time);
    line += ' ';
    line += level_letter(level);
    line += ' ';
    line += channel;
    line += ": ";
    line += text;
    line += '\n';
    return line;
}

void default_sink(std::string_view channel, Level level, std::string_view text) {
    if (level == Level::Info && !debug_enabled()) return;
    const std::string line =
        debug_enabled() ? stamped_line(stamp(false), level, channel, text) : std::string(text) + '\n';
    // One write per line, so lines from different threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void to_file(std::string_view channel, Level level, std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.file_mutex);
    if (s.file.options.path.empty()) return;
    // A set options.info wins both ways: false drops Info lines even while debugging, true keeps
    // them without it.
    if (level == Level::Info && !s.file.options.info.value_or(debug_enabled())) return;
    s.file.append(stamped_line(stamp(true), level, channel, text));
}

} // namespace

bool debug_enabled() {
    // Read once per process; changing the variable later has no effect.
    static const bool on = [] {
        const char* v = std::getenv("KANVIO_DEBUG");
        return v != nullptr && *v != '\0' && std::string_view(v) != "0";
    }();
    return on;
}

void set_sink(Sink sink) {
    // An empty function becomes a null pointer, so write() has only the pointer to test.
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(state().mutex);
    state().sink = std::move(next);
}

void set_file(FileOptions options) {
    State& s = state();
    std::lock_guard lock(s.file_mutex);
    s.file.close();
    s.file.options = std::move(options);
    s.file.size = 0;
}

void write(std::string_view channel, Level level, std::string_view text) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(state().mutex);
        // The copy keeps the sink alive while it runs outside the mutex. A sink may therefore call
        // set_sink without deadlock, and a replaced sink may still receive a line already on its
        // way.
        sink = state().sink;
    }
    if (sink)
        (*sink)(channel, level, text);
    else
        default_sink(channel, level, text);
    to_file(channel, level, text);
}

} // namespace kanvio::log
