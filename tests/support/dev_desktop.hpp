#pragma once
// kanvio-dev, black-box, on a desktop of the test's own: a fresh home, a private bus for its
// popups (where the test registers a recording notification server when it reads them),
// logs in place of the browser, the sound and the window's texts, and a notification area
// (trayer) on the session's X server when the test asks for one. A test's fixture derives
// from it, so these parts are made before, and outlive, what the fixture adds (the fake
// service, the program).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_service.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

namespace kanvio::test {

// What one start of kanvio-dev has besides the desktop's parts.
struct DevRun {
    std::string platform = "offscreen";       // Qt's platform; "xcb" on the session's X server
    std::vector<std::string> args{};          // more of its command line
    std::map<std::string, std::string> env{}; // set (unset when empty) over HOME and the platform
};

class DevDesktop {
public:
    // True inside tests/run-headless: its X server, its session bus and keyring.
    static bool headless_session();

    // kanvio-dev against the service at `connect_to` whose certificate `ca_file` signed, its
    // output in dev_log.
    std::unique_ptr<Process> start_dev(const std::string& connect_to, const std::string& ca_file,
                                       const DevRun& run = {});
    std::unique_ptr<Process> start_dev(FakeService& fake, const DevRun& run = {});
    // A notification area (one per desktop: a restarted program finds the same); false when
    // none owns the screen's notification area within 10 s.
    bool start_tray();
    std::string dev_output() const { return text_of(dev_log); }

    TempHome home;
    PrivateBus bus;
    const std::filesystem::path dev_log = home.path() / "dev.log";
    const std::filesystem::path open_log = home.path() / "open.log";   // an address a line
    const std::filesystem::path sound_log = home.path() / "sound.log"; // a sound a line
    const std::filesystem::path ui_log = home.path() / "ui.log"; // the status line's and tooltip's texts

private:
    std::unique_ptr<Process> _tray;
};

// The fake service as a process of its own, as a demo runs it.
class FakeProcess {
public:
    FakeProcess(const std::filesystem::path& scenario_file, const std::filesystem::path& log_file);

    // Waits until it tells where it listens; false when it did not within 20 s.
    bool up();
    std::string log() const { return text_of(_log); }
    const std::string& connect_to() const { return _connect_to; }
    const std::string& ca_file() const { return _ca_file; }

private:
    std::filesystem::path _log;
    Process _process;
    std::string _connect_to;
    std::string _ca_file;
};

} // namespace kanvio::test
