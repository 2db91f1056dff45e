/*
 * Turns kanvio-dev's command line into a DevOptions, and that into the AppHooks run_app takes. The
 * parser ends the process on a bad option, so dev_hooks checks nothing again except whether an
 * option was given. The sound and window hooks stay empty when their option is absent; the other
 * hooks are always set and look at their option when called. The logs share append_line, which
 * opens the file anew for each line.
 */
#include "app/dev/dev_options.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/dev/dev_poll_clock.hpp"
#include "app/dev/dev_ui_log.hpp"
#include "core/service/http_client.hpp"
#include "ui/opener.hpp"

namespace kanvio::ui {

namespace {

// Never returns, so a caller can use it as the failing branch and go on below as if the value had
// passed.
[[noreturn]] void dev_usage(const std::string& problem) {
    std::cerr << "kanvio-dev: " << problem << "\n"
              << "usage: kanvio-dev [--connect-to HOST:PORT] [--ca-file PATH] [--open-log FILE]"
                 " [--sound-log FILE] [--notify-bus ADDRESS] [--ui-log FILE]"
                 " [--poll-interval-ms N] [--doorbell-ms N]\n";
    std::exit(2);
}

// kanvio-dev's stand-ins for black-box tests: one line per address or sound.
void append_line(const std::string& file, const std::string& line) {
    // Opened and closed for each line, so a test can read finished lines while the program still
    // runs. Binary mode keeps '\n' from becoming CR LF on Windows.
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << line << '\n';
}

class SoundLog : public platform::Sound {
public:
    explicit SoundLog(std::string file) : _file(std::move(file)) {}
    void play_information() override { append_line(_file, "dialog-information"); }

private:
    std::string _file;
};

// Splits at the last colon, so "[::1]:8443" gives the port "8443"; ":443" and "host:" are refused.
// The host part is only checked for not being empty.
bool valid_host_port(const std::string& s) {
    const auto colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    const std::string port = s.substr(colon + 1);
    // At most five digits keeps strtol far from overflow, and the digit test refuses "+80" and
    // "-1". "99999" gets past here and fails the range test below.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const long n = std::strtol(port.c_str(), nullptr, 10);
    return n > 0 && n < 65536;
}

} // namespace

DevOptions parse_dev_options(int argc, char** argv) {
    DevOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Accepts both spellings: "--ca-file=x" gives what follows the '=', "--ca-file x" gives
        // the next argument. The latter moves the loop's own index, so the value is not read as an
        // option afterwards.
        auto value = [&](const char* name) -> std::string {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
            if (i + 1 >= argc) dev_usage(std::string(name) + " needs a value");
            return argv[++i];
        };
        // A whole, positive number of milliseconds.
        auto millis = [&](const char* name) {
            // Read once into a local, since in the two-argument form each call of value() uses up
            // another argument.
            const std::string n = value(name);
            // These tests must come before std::stoi, which throws on an empty or non-numeric
            // text. Seven digits at most (9999999, under three hours) fit an int. Zero is refused
            // because in DevOptions it means "not given".
            if (n.empty() || n.size() > 7 || n.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(n) == 0)
                dev_usage(std::string(name) + " takes a number of milliseconds");
            return std::stoi(n);
        };
        // rfind with position 0 is a test for a prefix. With the '=' in it, "--connect-to-x" does
        // not match and ends as an unknown option.
        if (arg == "--connect-to" || arg.rfind("--connect-to=", 0) == 0) {
            o.connect_to = value("--connect-to");
            if (!valid_host_port(o.connect_to)) dev_usage("--connect-to takes HOST:PORT");
        } else if (arg == "--ca-file" || arg.rfind("--ca-file=", 0) == 0) {
            o.ca_file = value("--ca-file");
        } else if (arg == "--open-log" || arg.rfind("--open-log=", 0) == 0) {
            o.open_log = value("--open-log");
        } else if (arg == "--sound-log" || arg.rfind("--sound-log=", 0) == 0) {
            o.sound_log = value("--sound-log");
        } else if (arg == "--notify-bus" || arg.rfind("--notify-bus=", 0) == 0) {
            o.notify_bus = value("--notify-bus");
        } else if (arg == "--ui-log" || arg.rfind("--ui-log=", 0) == 0) {
            o.ui_log = value("--ui-log");
        } else if (arg == "--poll-interval-ms" || arg.rfind("--poll-interval-ms=", 0) == 0) {
            o.poll_interval_ms = millis("--poll-interval-ms");
        } else if (arg == "--doorbell-ms" || arg.rfind("--doorbell-ms=", 0) == 0) {
            o.doorbell_ms = millis("--doorbell-ms");
        } else if (arg == "-Embedding" || arg == "/Embedding") {
            // Windows' start for a toast's click (the toast activator): a start as any other.
        } else if (arg.rfind("-", 0) == 0) {
            // Has to stay behind the other branches: every known option starts with '-' too.
            dev_usage("unknown option " + arg);
        }
    }
    return o;
}

// The lambdas capture copies, so the hooks stay valid after `dev` is gone.
AppHooks dev_hooks(const DevOptions& dev) {
    AppHooks hooks;
    hooks.install_seams = [dev] {
        // One call carries both settings, so either may be empty here when only the other was
        // given.
        if (!dev.connect_to.empty() || !dev.ca_file.empty())
            http::set_transport_override({dev.connect_to, dev.ca_file});
        if (!dev.open_log.empty())
            set_opener([file = dev.open_log](const QString& url) { append_line(file, url.toStdString()); });
    };
    hooks.poller = [dev](PollerOptions& options) {
        if (dev.poll_interval_ms > 0)
            options.clock = short_interval_clock(std::chrono::milliseconds(dev.poll_interval_ms));
        if (dev.doorbell_ms > 0) options.doorbell_period = std::chrono::milliseconds(dev.doorbell_ms);
    };
    // Set only with a log file: an empty hook is what selects the system's sound.
    if (!dev.sound_log.empty())
        hooks.sound = [file = dev.sound_log]() -> std::unique_ptr<platform::Sound> {
            return std::make_unique<SoundLog>(file);
        };
    // Assigned without a test, as an empty address already stands for the session bus.
    hooks.notifier = [bus = dev.notify_bus](platform::NotifierOptions& options) {
        options.dbus_address = bus;
    };
    if (!dev.ui_log.empty())
        hooks.window_made = [file = dev.ui_log](AppController& controller, BacklogApp& window) {
            log_ui_texts(file, controller, window);
        };
    return hooks;
}

} // namespace kanvio::ui
