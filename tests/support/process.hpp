#pragma once
// Starting the program's executables from tests, black-box.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kanvio::test {

class Process {
public:
    // Starts `path` with `args`; `env` entries are set (or, with an empty value, unset) on
    // top of the test's own environment. Standard output and error go to `log_file` when
    // given.
    Process(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}, const std::string& log_file = {});
    ~Process(); // kills the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return _pid; }
    // The exit status (128 + signal when killed), or nothing when still running at the deadline.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    void kill_hard();

private:
    int _pid = -1;
    std::optional<int> _status;
};

// Path of an executable of this build tree.
std::string build_binary(const std::string& name);

// The standard output of a shell command, whole.
std::string shell_output(const std::string& command);

// Waits until `pred` holds, polling; false at the deadline.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

} // namespace kanvio::test
