#pragma once
// A D-Bus bus of the test's own, so that what it registers (a notification server) never
// meets another test's, and nothing is started on demand: the bus knows no service files.
#include <filesystem>
#include <memory>
#include <string>

#include "support/process.hpp"

namespace kanvio::test {

class PrivateBus {
public:
    // Starts a bus daemon and waits until it listens; throws when it does not.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS and QDBusConnection::connectToBus.
    const std::string& address() const { return _address; }

private:
    std::filesystem::path _dir;
    std::unique_ptr<Process> _daemon;
    std::string _address;
};

} // namespace kanvio::test
