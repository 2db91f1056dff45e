#pragma once
// The background poller: a loop that runs a poll pass and then waits the configured
// interval, plus immediate passes on threads of their own. A poll lock keeps passes from
// overlapping. Every thread is detached and holds the shared state it needs, so the
// poller object may be destroyed (and the process may end) while a pass still runs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/config.hpp"
#include "core/timeutil.hpp"

namespace kanvio {

// The stop signal of one loop: set by one thread, watched by the loop's thread.
class PollStopSignal {
public:
    void set();
    bool is_set() const;
    // Blocks until the signal is set or the deadline passes; true when set.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // Blocks until the signal is set or `ready()` holds; `ready` is checked again after
    // every wake(). True when set. For clocks whose time is not the system's.
    bool wait(const std::function<bool()>& ready);
    void wake();

private:
    mutable std::mutex _mutex;
    std::condition_variable _cv;
    bool _set = false;
};

// Time as the poller sees it. The shipped clock waits on the stop signal's condition
// variable (an idle poller does not wake until its deadline); tests use virtual time.
class PollClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~PollClock() = default;
    virtual TimePoint now() = 0;
    // Waits until `deadline` or until `stop` is set, whichever comes first; true when stopped.
    virtual bool wait_until(PollStopSignal& stop, TimePoint deadline) = 0;
    // The pacing pause between two requests of a pass. Watches no stop signal.
    virtual void pause(std::chrono::milliseconds d) = 0;
};

std::shared_ptr<PollClock> system_poll_clock();

using ConfigGetter = std::function<ConfigPtr()>;
// issueKey, projectKey, space key, summary, service domain, oldest new comment id.
using NewUnreadCallback = std::function<void(
    const std::string& issue_key, const std::string& project_key, const std::string& space,
    const std::string& summary, const std::string& domain, std::optional<std::int64_t> oldest_comment_id)>;
using PollDoneCallback = std::function<void()>;

struct PollerOptions {
    std::shared_ptr<PollClock> clock; // the system clock when empty
    // The work of one pass: `_do_poll` when empty. Tests of the loop put a pass of their own here.
    std::function<void()> pass;
};

// Names the calling thread ("BacklogPoller", "BacklogPollOnce"); does nothing where the
// platform has no thread names. Linux keeps at most 15 characters.
void set_current_thread_name(const char* name);

namespace detail {
// Everything a poller thread touches; owned jointly by the poller and its threads.
struct PollerCore {
    ConfigGetter config_getter;
    NewUnreadCallback on_new_unread;
    PollDoneCallback on_poll_done;
    std::shared_ptr<PollClock> clock;
    std::function<void()> pass;
    std::mutex poll_lock; // not re-entrant: at most one pass at a time

    void run_pass();
    bool poll_nonblocking(); // false when another pass held the lock
    void poll_blocking();
    void do_poll();
    ConfigPtr config() const;
};
} // namespace detail

class BacklogPoller {
public:
    explicit BacklogPoller(ConfigGetter config_getter, NewUnreadCallback on_new_unread = {},
                           PollDoneCallback on_poll_done = {}, PollerOptions options = {});
    // Stops the loop; never waits for a thread.
    ~BacklogPoller();
    BacklogPoller(const BacklogPoller&) = delete;
    BacklogPoller& operator=(const BacklogPoller&) = delete;

    // Starts the loop unless it runs. Returns at once.
    void start();
    // Asks the loop to end. Returns at once, without waiting for the loop or a pass.
    void stop();
    // One extra pass on a thread of its own, as soon as no other pass runs. Returns at once.
    void trigger_now();
    bool running() const;

    // The loop of one start, watching its own stop signal for its whole life.
    static void _loop(const std::shared_ptr<detail::PollerCore>& core,
                      const std::shared_ptr<PollStopSignal>& stop);
    // Runs a pass unless another one holds the poll lock; false when it skipped.
    bool _poll_nonblocking();
    // Waits for the poll lock, then runs a pass.
    void _poll_blocking();
    // One poll pass over every monitored project.
    void _do_poll();
    static std::optional<timeutil::TimePoint> _parse_dt(std::string_view s);

private:
    std::shared_ptr<detail::PollerCore> _core;
    std::optional<std::thread::id> _thread; // remembered, never waited for
    std::shared_ptr<PollStopSignal> _stop_event;
    bool _running = false;
    // Guards the three members above: start and stop come from the UI and the tray threads.
    // Never held during a pass or a wait.
    mutable std::mutex _state_mutex;
};

} // namespace kanvio
