// kanvio-dev, black-box: SIGTERM, SIGINT and SIGHUP end the program as the tray's "終了"
// does, with status 0, and leave the single-instance lock free for the next start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/config/config.hpp"
#include "platform/instance_lock.hpp"
#include "support/process.hpp"
#include "support/temp_home.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// True while something listens on the lock's port.
bool lock_taken() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(platform::LOCK_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

class SessionEndE2E : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(SessionEndE2E, TheSignalEndsTheProgramWithStatusZeroAndTheLockFree) {
    test::TempHome home;
    // Paused: nothing is asked of any service while the program waits for the signal.
    test::write_file(home.config_dir() / "config.json", R"({ "isPollingPaused": true })");
    const auto log = home.path() / "dev.log";
    ASSERT_FALSE(lock_taken()) << "another instance runs in this network namespace";
    test::Process dev(test::build_binary("src/app/kanvio-dev"), {},
                      {{"HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}}, log.string());
    ASSERT_TRUE(test::wait_until([] { return lock_taken(); }, 20s));
    // The window and its event loop: the handler is installed before the loop starts, so a
    // signal now is read by the loop as soon as it runs.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(dev.running());
    ASSERT_EQ(::kill(dev.pid(), GetParam()), 0);
    const auto status = dev.wait(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << (std::filesystem::exists(log) ? test::read_file(log) : "");
    EXPECT_FALSE(lock_taken());
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndE2E, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });
