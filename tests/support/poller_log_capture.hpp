#pragma once
// Captures every log line (informational ones included) for the life of the object.
#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.hpp"

namespace kanvio::test {

class LogCapture {
public:
    struct Line {
        std::string channel;
        log::Level level;
        std::string text;
    };

    LogCapture() {
        log::set_sink([this](std::string_view channel, log::Level level, std::string_view text) {
            std::lock_guard lock(_mutex);
            _lines.push_back({std::string(channel), level, std::string(text)});
        });
    }
    ~LogCapture() { log::set_sink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    // Texts of one level on the poller's channel, in order (the client's "http" lines, say,
    // are left out; lines() still has them).
    std::vector<std::string> texts(log::Level level) const {
        std::vector<std::string> out;
        for (const Line& l : lines())
            if (l.level == level && l.channel == "poller") out.push_back(l.text);
        return out;
    }
    std::vector<std::string> errors() const { return texts(log::Level::Error); }
    std::vector<std::string> infos() const { return texts(log::Level::Info); }
    void clear() {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<Line> _lines;
};

} // namespace kanvio::test
