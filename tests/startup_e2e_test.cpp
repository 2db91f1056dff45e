// The shipped program, black-box, on the test session's X server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/expected_files.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"
#include "support/x11_windows.hpp"

using namespace kanvio::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Every file below `dir` with its bytes and modification time.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        out[e.path().string()] =
            read_file(e.path()) + "|" + std::to_string(e.last_write_time().time_since_epoch().count());
    }
    return out;
}

class StartupE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
            GTEST_SKIP() << "needs the X server of tests/run-headless";
        char tmpl[] = "/tmp/kanvio-e2e-XXXXXX";
        _home = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        if (!_home.empty()) fs::remove_all(_home, ec);
    }

    std::unique_ptr<Process> start(const fs::path& home) {
        return std::make_unique<Process>(
            build_binary("kanvio"), std::vector<std::string>{},
            std::map<std::string, std::string>{{"HOME", home.string()}, {"QT_QPA_PLATFORM", "xcb"}},
            (home.parent_path() / (home.filename().string() + ".log")).string());
    }

    // The one visible titled window of `p`, once it shows.
    std::optional<XWindowInfo> window_of(Process& p, std::chrono::milliseconds timeout = 20s) {
        std::optional<XWindowInfo> found;
        wait_until(
            [&] {
                auto ws = visible_windows_of(p.pid());
                if (ws.empty()) return false;
                found = ws.front();
                return true;
            },
            timeout);
        return found;
    }

    fs::path _home;
};

} // namespace

TEST_F(StartupE2E, FirstStartSecondStartAndRestartAfterAKill) {
    auto first = start(_home);
    auto main_window = window_of(*first);
    ASSERT_TRUE(main_window) << "the main window did not show";
    EXPECT_EQ(main_window->title, "Kanvio");
    EXPECT_EQ(main_window->width, 540);
    EXPECT_EQ(main_window->height, 720);

    const fs::path dir = _home / ".kanvio";
    EXPECT_EQ(read_file(dir / "config.json"), DEFAULT_CONFIG_FILE);
    const std::string schema = shell_output("sqlite3 " + (dir / "velmora.db").string() + " .tables");
    for (const char* table :
         {"projects", "unread_issues", "issue_read_state", "sync_status", "pinned_issues"})
        EXPECT_NE(schema.find(table), std::string::npos) << table << " missing from: " << schema;

    // A second start asks the first to show its window and ends with 0 at once: no box of
    // its own, no file touched (the log is the first one's, which it writes after its first
    // paint).
    auto without_log = [this] {
        auto files = snapshot(_home);
        files.erase((_home / ".kanvio" / "kanvio.log").string());
        return files;
    };
    const auto before = without_log();
    auto second = start(_home);
    EXPECT_EQ(second->wait(10s), 0);
    EXPECT_FALSE(window_of(*second, 500ms)) << "the second instance showed a window";
    EXPECT_EQ(without_log(), before);
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(window_of(*first, 1s));

    // A connection to the lock that does not ask as Kanvio does is never answered, and one
    // that says nothing is dropped; neither keeps the port from the next start (below).
    for (const std::string said : {"GET / HTTP/1.0\r\n\r\n", ""}) {
        SCOPED_TRACE(said);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(19876);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (!said.empty()) {
            ASSERT_EQ(::send(fd, said.data(), said.size(), 0), static_cast<ssize_t>(said.size()));
        }
        timeval tv{4, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char byte = 0;
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "closed without a byte of answer";
        ::close(fd);
    }
    EXPECT_TRUE(first->running());

    // After a kill, the next start succeeds at once; closing its window ends the process.
    first->kill_hard();
    auto third = start(_home);
    auto again = window_of(*third);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width, 540);
    request_close(again->id);
    EXPECT_EQ(third->wait(5s), 0);
}

TEST_F(StartupE2E, AnotherProgramOnTheLockPortLooksLikeARunningInstance) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(19876);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);

    auto p = start(_home);
    auto box = window_of(*p, 10s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "Kanvio");
    request_close(box->id);
    EXPECT_EQ(p->wait(10s), 0);
    EXPECT_FALSE(fs::exists(_home / ".kanvio"));
    ::close(fd);
}

TEST_F(StartupE2E, ACorruptConfigShowsAnErrorAndLeavesTheFileAlone) {
    const std::string corrupt = "{\"workspaces\": [ {\"space\": ";
    write_file(_home / ".kanvio" / "config.json", corrupt);
    auto p = start(_home);
    auto box = window_of(*p, 10s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "エラー");
    request_close(box->id);
    const auto status = p->wait(10s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_EQ(read_file(_home / ".kanvio" / "config.json"), corrupt);
    EXPECT_FALSE(fs::exists(_home / ".kanvio" / "velmora.db"));
}

TEST_F(StartupE2E, ClosingTheWindowEndsTheProcessWhileAPassWaitsOnTheNetwork) {
    // A peer that takes connections into its backlog and never answers: the first pass
    // hangs in the TLS handshake for as long as its time-out allows.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string connect_to = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    write_file(_home / ".kanvio" / "config.json",
               R"({"workspaces": [{"space": "acme", "apiKey": "k", "userId": 1}]})");
    const std::string db = (_home / ".kanvio" / "velmora.db").string();
    shell_output("sqlite3 " + db +
                 " \"CREATE TABLE projects (projectKey TEXT PRIMARY KEY, id INTEGER, name TEXT, space TEXT, "
                 "domain TEXT DEFAULT 'backlog.jp', notifyTarget TEXT DEFAULT 'all'); "
                 "INSERT INTO projects VALUES ('PROJ', 10, 'P', 'acme', 'backlog.jp', 'all');\"");

    Process p(build_binary("kanvio-dev"), {"--connect-to", connect_to},
              {{"HOME", _home.string()}, {"QT_QPA_PLATFORM", "xcb"}}, (_home / "dev.log").string());
    auto w = window_of(p);
    ASSERT_TRUE(w);
    // Wait until the pass is inside its request.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string out =
                shell_output("ss -tn state established '( dport = :" + connect_to.substr(10) + " )' | wc -l");
            return std::atoi(out.c_str()) > 1;
        },
        10s));
    const auto t0 = std::chrono::steady_clock::now();
    request_close(w->id);
    EXPECT_EQ(p.wait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    ::close(silent);
}

TEST_F(StartupE2E, WithoutAnySecretServiceAFirstStartStillWorks) {
    // No session bus and no display to autolaunch one: nothing can hold a key, and a user
    // without workspaces needs none.
    Process p(build_binary("kanvio"), {},
              {{"HOME", _home.string()},
               {"QT_QPA_PLATFORM", "offscreen"},
               {"DISPLAY", ""},
               {"DBUS_SESSION_BUS_ADDRESS", ""}},
              (_home / "run.log").string());
    EXPECT_TRUE(wait_until([&] { return fs::exists(_home / ".kanvio" / "velmora.db"); }, 10s))
        << read_file(_home / "run.log");
    EXPECT_TRUE(p.running());
    EXPECT_EQ(read_file(_home / ".kanvio" / "config.json"), DEFAULT_CONFIG_FILE);
}

TEST_F(StartupE2E, CommandLineArgumentsReachNeitherTheProgramNorQt) {
    // Were "-platform offscreen" handed to Qt, no window would show on the X server.
    Process p(build_binary("kanvio"), {"-style", "windows", "-reverse", "-platform", "offscreen"},
              {{"HOME", _home.string()}, {"QT_QPA_PLATFORM", "xcb"}}, (_home / "run.log").string());
    auto w = window_of(p);
    ASSERT_TRUE(w) << read_file(_home / "run.log");
    EXPECT_EQ(w->title, "Kanvio");
    EXPECT_EQ(w->width, 540);
    EXPECT_EQ(read_file(_home / ".kanvio" / "config.json"), DEFAULT_CONFIG_FILE);
    request_close(w->id);
    EXPECT_EQ(p.wait(5s), 0);
}
