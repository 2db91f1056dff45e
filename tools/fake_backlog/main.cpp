// fake-backlog [--scenario FILE] [--port N] [--live] [--live-interval MS] [--ca-out PATH]
//              [--control FILE]
//
// Serves the fake service on 127.0.0.1 until SIGINT or SIGTERM. Prints, one per line and
// flushed: port=N, connect_to=127.0.0.1:N and ca_file=PATH, which kanvio-dev takes as
// --connect-to and --ca-file. Without --scenario it serves the demo scenario of the source
// tree.
//
// With --control, lines written to FILE switch the service's failure states while it runs
// (the control language of fake_backlog.hpp: "refuse-key demo", "offline", "ok", ...). The
// file is taken (renamed, read, removed) within a fifth of a second; each line's result is
// printed as "control: LINE: ok" or "control: LINE: ERROR".
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include <pthread.h>

#include "core/base/build_settings.hpp"
#include "fake_backlog/fake_backlog.hpp"

namespace {

constexpr const char* USAGE =
    "usage: fake-backlog [--scenario FILE] [--port N] [--live] [--live-interval MS] [--ca-out PATH]"
    " [--control FILE]";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int number(const std::string& text, const std::string& option) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        if (used == text.size() && n >= 0) return n;
    } catch (const std::exception&) {
    }
    throw UsageError(option + " takes a number");
}

kanvio::fake::Json load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read " + path);
    try {
        return kanvio::fake::Json::parse(in);
    } catch (const std::exception& e) {
        throw UsageError(path + " is not JSON: " + e.what());
    }
}

struct Arguments {
    std::string scenario_file = FAKE_BACKLOG_DEMO_SCENARIO;
    std::string control_file;
    kanvio::fake::Options options;
};

// Applies the lines of the control file, if one was written since the last look.
void take_control_file(kanvio::fake::FakeBacklog& fake, const std::string& path) {
    const std::string taken = path + ".taken";
    if (std::rename(path.c_str(), taken.c_str()) != 0) return; // nothing written
    std::ifstream in(taken);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const std::string error = fake.apply_command(line);
        std::cout << "control: " << line << ": " << (error.empty() ? "ok" : error) << std::endl;
    }
    std::error_code ec;
    std::filesystem::remove(taken, ec);
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    a.options.primary_domain = kanvio::PRIMARY_DOMAIN;
    a.options.secondary_domain = kanvio::SECONDARY_DOMAIN;
    a.options.version_host = kanvio::VERSION_HOST;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--scenario")
            a.scenario_file = value();
        else if (arg == "--port")
            a.options.port = number(value(), arg);
        else if (arg == "--live")
            a.options.live = true;
        else if (arg == "--live-interval")
            a.options.live_interval_ms = number(value(), arg);
        else if (arg == "--ca-out")
            a.options.ca_out = value();
        else if (arg == "--control")
            a.control_file = value();
        else
            throw UsageError("unknown option " + arg);
    }
    return a;
}

} // namespace

int main(int argc, char** argv) {
    // Signals wait for sigwait below, not for whichever server thread they would hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        const Arguments args = parse(argc, argv);
        kanvio::fake::FakeBacklog fake(load(args.scenario_file), args.options);
        fake.start();
        std::cout << "port=" << fake.port() << "\n"
                  << "connect_to=" << fake.connect_to() << "\n"
                  << "ca_file=" << fake.ca_file() << std::endl;
        const timespec look_again{0, 200'000'000};
        for (;;) {
            if (!args.control_file.empty()) take_control_file(fake, args.control_file);
            const int received = sigtimedwait(&signals, nullptr, &look_again);
            if (received == SIGINT || received == SIGTERM) break;
            if (received < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        fake.stop();
    } catch (const UsageError& e) {
        std::cerr << "fake-backlog: " << e.what() << "\n" << USAGE << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "fake-backlog: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
