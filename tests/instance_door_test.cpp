// The door a second start knocks at, in process, on a listening socket of the test's own:
// what a caller says and what it gets, the second start's side against it, and the door's
// limits (a line's length, the callers it holds at once).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <cerrno>
#include <future>

#include "platform/qt/instance_door.hpp"
#include "support/qt_app.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// A listening loopback socket on a port of the system's choice, as the lock makes one.
int listening_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A caller at the door: connects at once (the kernel completes the connection), reads
// without blocking while the test runs the door's event loop.
class Caller {
public:
    explicit Caller(int port) : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Caller() { hang_up(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    void say(const std::string& text) {
        EXPECT_EQ(::send(_fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    void hang_up() {
        if (_fd >= 0) ::close(std::exchange(_fd, -1));
    }
    // Runs the door until it sent a whole line or closed the connection.
    bool wait_for_line_or_close() {
        return test::pump_until(
            [&] {
                receive();
                return closed || heard.find('\n') != std::string::npos;
            },
            10s);
    }
    bool wait_for_close() {
        return test::pump_until(
            [&] {
                receive();
                return closed;
            },
            10s);
    }
    // True while the door keeps the connection and has said nothing.
    bool still_waiting() {
        receive();
        return !closed && heard.empty();
    }

    std::string heard;
    bool closed = false;
    bool reset = false;

private:
    void receive() {
        char buffer[256];
        while (!closed) {
            const ssize_t n = ::recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                heard.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                closed = true;
                reset = n < 0 && errno == ECONNRESET;
            } else {
                return;
            }
        }
    }
    int _fd;
};

class InstanceDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::app();
        const int fd = listening_socket(port);
        ASSERT_GE(fd, 0);
        door = std::make_unique<platform::InstanceDoor>(fd);
        ASSERT_TRUE(door->listening());
        shows = std::make_unique<QSignalSpy>(door.get(), &platform::InstanceDoor::showRequested);
    }

    int port = 0;
    std::unique_ptr<platform::InstanceDoor> door;
    std::unique_ptr<QSignalSpy> shows;
};

} // namespace

TEST_F(InstanceDoorTest, OnlyTheSecondStartsLineIsAnsweredAnythingElseIsCutOffWithAReset) {
    const std::string answer = "kanvio " + std::to_string(::getpid()) + "\n";
    const struct {
        const char* what;
        std::string said;
        bool answered;
    } cases[] = {
        {"the second start's line", platform::SHOW_REQUEST, true},
        {"another program's request", "GET / HTTP/1.0\r\n\r\n", false},
        {"the line said twice", std::string(platform::SHOW_REQUEST) + platform::SHOW_REQUEST, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int shown = static_cast<int>(shows->count());
        Caller caller(port);
        caller.say(c.said);
        ASSERT_TRUE(caller.wait_for_line_or_close());
        if (!c.answered) {
            EXPECT_EQ(caller.heard, "");
            // A reset: a close by the door would otherwise keep the lock's port for a minute.
            EXPECT_TRUE(caller.reset);
            EXPECT_EQ(shows->count(), shown);
            continue;
        }
        EXPECT_EQ(caller.heard, answer);
        EXPECT_FALSE(caller.closed) << "the caller hangs up first";
        test::pump_for(100ms);
        EXPECT_EQ(shows->count(), shown) << "the window comes only once the second start has hung up";
        caller.hang_up();
        EXPECT_TRUE(test::pump_until([&] { return shows->count() == shown + 1; }, 10s));
    }
}

TEST_F(InstanceDoorTest, ASecondStartIsAnsweredAndTheWindowComesOnce) {
    auto asked =
        std::async(std::launch::async, [p = port] { return platform::ask_running_instance_to_show(p); });
    ASSERT_TRUE(test::pump_until([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_TRUE(asked.get());
    EXPECT_TRUE(test::pump_until([&] { return shows->count() == 1; }, 10s));
    test::pump_for(100ms);
    EXPECT_EQ(shows->count(), 1);
}

// A line too long is cut off when it is read: a caller that streams bytes gets no further
// than that. One that says nothing is cut off at the door's time limit.
TEST_F(InstanceDoorTest, AnOverLongLineIsCutOffAtOnceASilentCallerAtTheTimeLimit) {
    Caller silent(port);
    Caller talker(port);
    talker.say(std::string(100, 'k'));
    ASSERT_TRUE(talker.wait_for_close());
    EXPECT_TRUE(silent.still_waiting()) << "the silent caller, who came first, was cut off before the talker";
    ASSERT_TRUE(silent.wait_for_close());
    EXPECT_TRUE(silent.reset);
    EXPECT_EQ(shows->count(), 0);
}

// The door holds four callers at once; the next waits in the kernel's queue until one goes.
TEST_F(InstanceDoorTest, AFifthCallerIsHeardOnceOneOfFourSilentOnesIsCutOff) {
    std::vector<std::unique_ptr<Caller>> silent;
    // One at a time: the lock's listening queue holds two connections.
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<Caller>(port));
        test::pump_for(50ms);
    }
    Caller fifth(port);
    fifth.say(platform::SHOW_REQUEST);
    ASSERT_TRUE(fifth.wait_for_line_or_close());
    EXPECT_EQ(fifth.heard, "kanvio " + std::to_string(::getpid()) + "\n");
    int cut_off = 0;
    for (auto& s : silent)
        cut_off += s->still_waiting() ? 0 : 1;
    EXPECT_GE(cut_off, 1) << "the fifth was answered while the door held four";
}
