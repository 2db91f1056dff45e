// fake-backlog [--scenario FILE] [--port N] [--live] [--live-interval MS] [--ca-out PATH]
//
// Serves the fake service on 127.0.0.1 until SIGINT or SIGTERM. Prints, one per line and
// flushed: port=N, connect_to=127.0.0.1:N and ca_file=PATH, which kanvio-dev takes as
// --connect-to and --ca-file. Without --scenario it serves the demo scenario of the source
// tree.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <pthread.h>

#include "fake_backlog/fake_backlog.hpp"

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "fake-backlog: " << problem << "\n"
              << "usage: fake-backlog [--scenario FILE] [--port N] [--live] [--live-interval MS] [--ca-out PATH]\n";
    std::exit(2);
}

int number(const std::string& text, const char* option) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        if (used == text.size() && n >= 0) return n;
    } catch (const std::exception&) {
    }
    usage(std::string(option) + " takes a number");
}

kanvio::fake::Json load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) usage("cannot read " + path);
    try {
        return kanvio::fake::Json::parse(in);
    } catch (const std::exception& e) {
        usage(path + " is not JSON: " + e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string scenario_file = FAKE_BACKLOG_DEMO_SCENARIO;
    kanvio::fake::Options options;
    options.primary_domain = KANVIO_PRIMARY_DOMAIN;
    options.secondary_domain = KANVIO_SECONDARY_DOMAIN;
    options.version_host = KANVIO_VERSION_HOST;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--scenario") scenario_file = value();
        else if (arg == "--port") options.port = number(value(), "--port");
        else if (arg == "--live") options.live = true;
        else if (arg == "--live-interval") options.live_interval_ms = number(value(), "--live-interval");
        else if (arg == "--ca-out") options.ca_out = value();
        else usage("unknown option " + arg);
    }

    // Signals wait for sigwait below, not for whichever server thread they would hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        kanvio::fake::FakeBacklog fake(load(scenario_file), options);
        fake.start();
        std::cout << "port=" << fake.port() << "\n"
                  << "connect_to=" << fake.connect_to() << "\n"
                  << "ca_file=" << fake.ca_file() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        fake.stop();
    } catch (const std::exception& e) {
        std::cerr << "fake-backlog: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
