#pragma once
// A tiny log facility. Informational lines are dropped and warnings and errors go to stderr
// as bare text, one per line, unless a sink has been installed (tests capture lines that
// way). Besides, once the program has opened it, the log file in the per-user folder keeps
// warnings and errors (and the informational lines with KANVIO_DEBUG=1), because a program
// started from the menu or at login has nobody reading its stderr.
// Safe to call from any thread, also while the process is ending.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kanvio::log {

enum class Level { Info, Warning, Error };

// Receives every line, informational ones included.
using Sink = std::function<void(std::string_view channel, Level level, std::string_view text)>;

// Replaces the sink; an empty one restores the default (info dropped, the rest to stderr).
void set_sink(Sink sink);

// KANVIO_DEBUG=1 (anything but empty or "0") in the environment: informational lines too.
bool debug_enabled();

struct FileOptions {
    std::filesystem::path path;
    // Past this size the file becomes "<name>.1" (replacing the older one) and a new one starts.
    std::uint64_t max_bytes = 1024 * 1024;
    // Whether informational lines are kept; by default as KANVIO_DEBUG says.
    std::optional<bool> info;
};

// Starts (or, with an empty path, stops) writing the log file. Lines are appended to what an
// earlier run left. A file that cannot be written costs its lines only, silently.
void set_file(FileOptions options);
// The program's own log file is config's log::default_file(), beside the configuration.

void write(std::string_view channel, Level level, std::string_view text);

// A named channel, e.g. Channel("poller").error("...").
class Channel {
public:
    explicit Channel(std::string name) : _name(std::move(name)) {}
    void info(std::string_view text) const { write(_name, Level::Info, text); }
    void warning(std::string_view text) const { write(_name, Level::Warning, text); }
    void error(std::string_view text) const { write(_name, Level::Error, text); }
    const std::string& name() const { return _name; }

private:
    std::string _name;
};

} // namespace kanvio::log
