/*
 * Runs a dbus-daemon in a temporary folder and keeps the address it prints. The constructor writes
 * a configuration with a socket in that folder, starts the daemon with its output going to a log
 * there, and polls the log until its first line is complete. The destructor works in the opposite
 * order.
 */
#include "support/private_bus.hpp"

#include <stdlib.h>

#include <stdexcept>

#include "support/temp_home.hpp"

using namespace std::chrono_literals;

namespace kanvio::test {

PrivateBus::PrivateBus() {
    char tmpl[] = "/tmp/kanvio-bus-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    _dir = tmpl;
    const auto socket = _dir / "bus";
    write_file(_dir / "bus.conf",
               R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
                   socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    const auto log = _dir / "daemon.log";
    _daemon =
        std::make_unique<Process>("/usr/bin/dbus-daemon",
                                  std::vector<std::string>{"--config-file=" + (_dir / "bus.conf").string(),
                                                           "--nofork", "--print-address"},
                                  std::map<std::string, std::string>{}, log.string());
    std::string printed;
    const bool up = wait_until(
        [&] {
            printed = std::filesystem::exists(log) ? read_file(log) : "";
            // The newline shows that the address is whole; a line read half-written would give a
            // cut address.
            return printed.find('\n') != std::string::npos;
        },
        10s);
    // Error output goes to the same log and ends in a newline too, so the prefix tells an address
    // from a complaint.
    if (!up || printed.rfind("unix:", 0) != 0)
        throw std::runtime_error("dbus-daemon did not start: " + printed);
    _address = printed.substr(0, printed.find('\n'));
}

PrivateBus::~PrivateBus() {
    // The daemon must be gone before its folder is removed. The error code keeps a failed removal
    // from throwing out of the destructor.
    _daemon.reset();
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
}

} // namespace kanvio::test
