/*
 * Starts an executable with fork and execve, collects its exit status by polling, and adds helpers
 * for shell output and for waiting on a condition. _status records the child's end: wait() fills
 * it once, when waitpid reaps the child, and running(), kill_hard() and the destructor rely on it.
 * Once it is set the pid is neither waited for nor signalled again, as the system may have given
 * it to another process.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kanvio::test {

Process::Process(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& log_file) {
    std::vector<std::string> envs;
    // Inherited variables named in `env` are dropped first, so no name appears twice. With {A:
    // "1", B: ""} the child gets A=1 and no B at all.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) envs.push_back(entry);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) envs.push_back(k + "=" + v);

    // argv and envp point into `path`, `args` and `envs`, which must stay unchanged until execve.
    // They are built before the fork because a child forked from a threaded process should not
    // allocate memory.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    _pid = ::fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    // The child never leaves this block: execve replaces it, or _exit ends it without running the
    // test's exit handlers. A path that cannot be executed therefore shows as exit status 127, not
    // as an exception.
    if (_pid == 0) {
        if (!log_file.empty()) {
            // If the log cannot be opened, the child keeps the test's own output.
            const int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::close(fd);
            }
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

Process::~Process() {
    if (running()) kill_hard();
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!_status) {
        int st = 0;
        // Asked before the deadline is looked at, so a timeout of 0 still checks once; running()
        // depends on that.
        const pid_t r = ::waitpid(_pid, &st, WNOHANG);
        if (r == _pid) {
            // A child ended by SIGKILL (9) gives 137.
            _status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return _status;
}

bool Process::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

void Process::kill_hard() {
    if (_status) return;
    ::kill(_pid, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind.
    wait(std::chrono::seconds(10));
}

std::string build_binary(const std::string& name) {
    return std::string(KANVIO_TEST_BINARY_DIR) + "/" + name;
}

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A shell that cannot be started looks the same as a command that prints nothing.
    if (pipe == nullptr) return out;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Tested before the deadline, so `pred` runs at least once.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

} // namespace kanvio::test
