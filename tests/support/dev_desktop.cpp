#include "support/dev_desktop.hpp"

#include <cstdlib>

#include "support/x11_tray.hpp"

namespace kanvio::test {

using namespace std::chrono_literals;

bool DevDesktop::headless_session() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("KANVIO_HEADLESS_SESSION") != nullptr;
}

std::unique_ptr<Process> DevDesktop::start_dev(const std::string& connect_to, const std::string& ca_file,
                                               const DevRun& run) {
    std::vector<std::string> args{"--connect-to", connect_to,        "--ca-file",   ca_file,
                                  "--open-log",   open_log.string(), "--sound-log", sound_log.string(),
                                  "--notify-bus", bus.address(),     "--ui-log",    ui_log.string()};
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::map<std::string, std::string> env{{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", run.platform}};
    for (const auto& [name, value] : run.env)
        env[name] = value;
    return std::make_unique<Process>(build_binary("kanvio-dev"), args, env, dev_log.string());
}

std::unique_ptr<Process> DevDesktop::start_dev(FakeService& fake, const DevRun& run) {
    return start_dev(fake->connect_to(), fake->ca_file(), run);
}

bool DevDesktop::start_tray() {
    if (!_tray)
        _tray = std::make_unique<Process>(
            "/usr/bin/trayer",
            std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request",
                                     "--height", "28", "--transparent", "false", "--tint", "0xffffff"},
            std::map<std::string, std::string>{}, (home.path() / "trayer.log").string());
    return wait_until([] { return tray_owner() != 0; }, 10s);
}

namespace {

// The value of a line "key=value" of `text`; empty when there is none.
std::string value_of(const std::string& text, const std::string& key) {
    const auto at = text.find(key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 1;
    return text.substr(start, text.find('\n', start) - start);
}

} // namespace

FakeProcess::FakeProcess(const std::filesystem::path& scenario_file, const std::filesystem::path& log_file)
    : _log(log_file), _process(build_binary("tools/fake_backlog/fake-backlog"),
                               {"--scenario", scenario_file.string()}, {}, log_file.string()) {}

bool FakeProcess::up() {
    // The CA file's line is the last it tells.
    std::string told;
    if (!wait_until(
            [&] {
                told = log();
                const auto at = told.find("ca_file=");
                return at != std::string::npos && told.find('\n', at) != std::string::npos;
            },
            20s))
        return false;
    _connect_to = value_of(told, "connect_to");
    _ca_file = value_of(told, "ca_file");
    return true;
}

} // namespace kanvio::test
