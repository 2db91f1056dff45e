// SIGTERM, SIGINT and SIGHUP into the event loop. A signal handler may do almost nothing
// safely; it writes the signal's number to a pipe, and a socket notifier on the pipe's other
// end runs the quit on the UI thread. A signal already ignored when the watch is made is left
// ignored.
#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "core/base/log.hpp"
#include "platform/session_end.hpp"

namespace kanvio::platform {

namespace {

constexpr std::array<int, 3> SIGNALS{SIGTERM, SIGINT, SIGHUP};
// The pipe's write end, for the handler. One watch at a time.
volatile std::sig_atomic_t g_write_end = -1;

extern "C" void on_quit_signal(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Nothing else here: a full pipe already holds a quit that is on its way.
    [[maybe_unused]] const ssize_t written = ::write(g_write_end, &byte, 1);
    errno = saved;
}

} // namespace

class SignalSessionEnd : public QObject, public SessionEndWatch {
public:
    SignalSessionEnd(SessionEndHandlers handlers, int read_end, int write_end)
        : _handlers(std::move(handlers)), _read_end(read_end), _write_end(write_end),
          _notifier(read_end, QSocketNotifier::Read) {
        g_write_end = write_end;
        QObject::connect(&_notifier, &QSocketNotifier::activated, this, [this] { _drain(); });
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
            ::sigaction(SIGNALS[i], nullptr, &_before[i]);
            // Whoever started us asked for the signal to be ignored (nohup: the terminal may
            // close under a program meant to outlive it); that stays so.
            if (ignored(_before[i])) continue;
            ::sigaction(SIGNALS[i], &action, nullptr);
        }
    }
    ~SignalSessionEnd() override {
        // Back to what each signal did before: after the event loop has gone, a signal ends
        // the process again, or stays ignored, or reaches whoever handled it before us.
        for (std::size_t i = 0; i < SIGNALS.size(); ++i)
            ::sigaction(SIGNALS[i], &_before[i], nullptr);
        g_write_end = -1;
        _notifier.setEnabled(false);
        ::close(_read_end);
        ::close(_write_end);
    }
    SignalSessionEnd(const SignalSessionEnd&) = delete;
    SignalSessionEnd& operator=(const SignalSessionEnd&) = delete;

private:
    static bool ignored(const struct sigaction& a) {
        return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == SIG_IGN;
    }

    void _drain() {
        unsigned char bytes[16];
        int last = 0;
        for (ssize_t n; (n = ::read(_read_end, bytes, sizeof bytes)) > 0;)
            last = bytes[n - 1];
        if (last == 0) return;
        log::Channel("app").info("Signal " + std::to_string(last) + ": quitting");
        if (_handlers.quit) _handlers.quit();
    }

    SessionEndHandlers _handlers;
    int _read_end;
    int _write_end;
    QSocketNotifier _notifier;
    std::array<struct sigaction, SIGNALS.size()> _before{};
};

std::unique_ptr<SessionEndWatch> watch_session_end(SessionEndHandlers handlers) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        log::Channel("app").warning("No pipe for signals: SIGTERM ends the program at once");
        return nullptr;
    }
    return std::make_unique<SignalSessionEnd>(std::move(handlers), ends[0], ends[1]);
}

} // namespace kanvio::platform
