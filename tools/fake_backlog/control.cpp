// The control language of the fake service: one line, one failure state (see
// fake_backlog.hpp). The executable reads it from its control file; tests call it directly.
#include <chrono>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "fake_backlog/fake_backlog.hpp"

namespace kanvio::fake {

// The result is an empty string when the command was carried out or the line holds no words;
// otherwise it is a text naming the problem. Word counts are compared exactly, so a surplus word
// makes the whole line "not understood".
std::string FakeBacklog::apply_command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty()) return {};
    // stoll stops at the first character that does not fit, so the length check refuses "12x",
    // where it used 2 of 3 characters. Text without a number, or one too large, throws and gives
    // false.
    auto number = [](const std::string& text, long long& out) {
        try {
            std::size_t used = 0;
            out = std::stoll(text, &used);
            return used == text.size();
        } catch (const std::exception&) {
            return false;
        }
    };
    // Defaults for words left out: "refuse-key acme" refuses from the first request on, and a rate
    // limit without a third argument has a window of 60 seconds.
    long long n = 0, m = 60;
    const std::string& cmd = w[0];
    try {
        if (cmd == "ok" && w.size() == 1) {
            reset_states();
        } else if (cmd == "refuse-key" && (w.size() == 2 || (w.size() == 3 && number(w[2], n) && n >= 0))) {
            refuse_key(w[1], static_cast<int>(n));
        } else if (cmd == "remove-project" && w.size() == 3) {
            remove_project(w[1], w[2]);
        } else if (cmd == "unavailable" && w.size() == 3 && number(w[2], n) && n >= 0) {
            set_unavailable(w[1], std::chrono::seconds(n));
        } else if ((cmd == "offline" || cmd == "online") && w.size() == 1) {
            set_listening(cmd == "online");
        } else if (cmd == "rate-limit" && (w.size() == 3 || (w.size() == 4 && number(w[3], m) && m > 0)) &&
                   number(w[2], n) && n >= 0) {
            // A budget of 0 passes nullopt, which switches the limit off.
            set_rate_limit(w[1],
                           n > 0 ? std::optional(RateLimitMode{static_cast<int>(n), std::chrono::seconds(m)})
                                 : std::nullopt);
        } else if (cmd == "clock" && w.size() == 2 && number(w[1], n)) {
            // No sign check here: "clock -3600" sets the clock an hour back.
            set_clock_offset(std::chrono::seconds(n));
        } else {
            return "not understood: " + line;
        }
    } catch (const std::exception& e) {
        // Failures of the called methods, such as remove_project() not finding its project, come
        // back as text and don't end the caller.
        return std::string(e.what());
    }
    return {};
}

} // namespace kanvio::fake
