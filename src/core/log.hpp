#pragma once
// A tiny log facility. Informational lines are dropped and error lines go to stderr as
// bare text, one per line, unless a sink has been installed (tests capture lines that way).
// Safe to call from any thread, also while the process is ending.
#include <functional>
#include <string>
#include <string_view>

namespace kanvio::log {

enum class Level { Info, Error };

// Receives every line, informational ones included.
using Sink = std::function<void(std::string_view channel, Level level, std::string_view text)>;

// Replaces the sink; an empty one restores the default (info dropped, errors to stderr).
void set_sink(Sink sink);

void write(std::string_view channel, Level level, std::string_view text);

// A named channel, e.g. Channel("poller").error("...").
class Channel {
public:
    explicit Channel(std::string name) : _name(std::move(name)) {}
    void info(std::string_view text) const { write(_name, Level::Info, text); }
    void error(std::string_view text) const { write(_name, Level::Error, text); }
    const std::string& name() const { return _name; }

private:
    std::string _name;
};

} // namespace kanvio::log
