#pragma once
// The background poller: a loop that runs a poll pass and then waits the configured
// interval, plus immediate passes on a thread of their own. A poll lock keeps passes from
// overlapping. Every thread belongs to the poller's ThreadGroup: `shutdown` (and the
// destructor) stop them in the middle of a wait, a pacing pause or a transfer, and join them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/threads.hpp"
#include "core/base/timeutil.hpp"
#include "core/config/config.hpp"
#include "core/poll/pass_outcome.hpp"

namespace kanvio {

// The stop signal of one loop: set by one thread, watched by the loop's thread.
class PollStopSignal {
public:
    void set();
    bool is_set() const;
    // Blocks until the signal is set, the deadline passes or wake() is called; true when set.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // Blocks until the signal is set or `ready()` holds; `ready` is checked again after
    // every wake(). True when set. For clocks whose time is not the system's.
    bool wait(const std::function<bool()>& ready);
    // Ends every wait under way without setting the signal: the waiter reads its clock again.
    void wake();
    // Stopped when the signal is set: for waits that take a stop token (the poll lock).
    std::stop_token token() const { return _source.get_token(); }

private:
    mutable std::mutex _mutex;
    std::condition_variable _cv;
    bool _set = false;
    std::stop_source _source;
    unsigned _wakes = 0;
};

// Time as the poller sees it. The shipped clock counts the time the machine slept, so a
// deadline that passed during a suspend fires on waking; it waits on the stop signal's
// condition variable (an idle poller wakes about once a minute to read that clock, and at
// once when told the machine woke). Tests use virtual time.
class PollClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~PollClock() = default;
    virtual TimePoint now() = 0;
    // Waits until `deadline` or until `stop` is set, whichever comes first; true when stopped.
    virtual bool wait_until(PollStopSignal& stop, TimePoint deadline) = 0;
    // The pacing pause between two requests of a pass. The shipped clock ends it early
    // and throws Stopped when the calling thread is asked to stop.
    virtual void pause(std::chrono::milliseconds d) = 0;
    // How long the loop's wait for `interval` really lasts: a clock that cuts waits short
    // says so, and the windows tell the true time of the next pass.
    virtual std::chrono::milliseconds loop_wait(std::chrono::minutes interval) { return interval; }
    // The time of day, for what passes keep in the store (when a put-aside issue is tried
    // again). Tests move it ahead.
    virtual std::chrono::system_clock::time_point wall_now() { return std::chrono::system_clock::now(); }
};

std::shared_ptr<PollClock> system_poll_clock();

using ConfigGetter = std::function<ConfigPtr()>;

// One genuinely new unread update, as a pass found it.
struct NewUnread {
    std::string issue_key;
    std::string project_key;
    std::string space;
    std::string summary;
    std::string domain;                     // the service domain the pass used
    std::optional<std::int64_t> comment_id; // the oldest new comment, if any
    bool operator==(const NewUnread&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const NewUnread& a) {
        return o << a.issue_key << "/" << a.project_key << "/" << a.space << "/" << a.summary << "/"
                 << a.domain << "/" << (a.comment_id ? std::to_string(*a.comment_id) : "none");
    }
};
using NewUnreadCallback = std::function<void(const NewUnread&)>;

// Why a triggered pass runs. Waking and the network's return are no reason to ask again
// what a pass has just asked: such a pass is skipped when another ended a moment ago.
enum class TriggerReason { User, Wake, Network };
inline constexpr std::chrono::seconds RECENT_PASS{30};
using PollDoneCallback = std::function<void()>;

struct PollerOptions {
    std::shared_ptr<PollClock> clock; // the system clock when empty
    // The work of one pass: `_do_poll` when empty. Tests of the loop put a pass of their own here.
    std::function<void()> pass;
    // Called on the pass's thread before every pass, first thing, before the poll lock is
    // taken (the controller reads again the keys a locked credential store could not give,
    // which may wait for an unlock prompt). May be empty.
    std::function<void()> before_pass;
    // Called on the pass's thread after every pass that ran, before on_poll_done, with what
    // it learned of each space and project. May be empty. A pass that reached no space
    // (each one unreachable) does not count as one that ended a moment ago.
    PassOutcomeCallback on_outcome;
    // How often the doorbell asks each space's recent updates; none: no doorbell (the
    // program gives DOORBELL_PERIOD; tests and benchmarks may shorten it).
    std::optional<std::chrono::milliseconds> doorbell_period{};
    // Called on the doorbell's thread after the turns it rang for, or after it told the
    // health of a space (through on_outcome): the lists and the status line may have changed.
    // May be empty.
    PollDoneCallback on_turns_done{};
    // Asked first thing before every pass (and every doorbell round): false skips it without
    // a request or a callback (the system reports the network disconnected). May be empty.
    std::function<bool()> may_pass = {};
};

// The shipped doorbell: one request a minute per space.
inline constexpr std::chrono::milliseconds DOORBELL_PERIOD{60'000};

// Names the calling thread ("BacklogPoller", "BacklogPollOnce"); does nothing where the
// platform has no thread names. Linux keeps at most 15 characters.
void set_current_thread_name(const char* name);

namespace detail {
// At most one pass at a time. Not re-entrant. Waiting for it ends when the waiting
// thread is asked to stop. It knows who holds it, so that whether to wait for the holder
// is asked and answered under its own mutex.
class PollLock {
public:
    // A pass over every monitored project, or a doorbell round (its feeds and a few turns).
    enum class Holder { Pass, DoorbellRound };

    bool try_lock(Holder who = Holder::Pass);
    // False when the calling thread was asked to stop before the lock was free.
    bool lock(std::stop_token stop, Holder who = Holder::Pass);
    // For a timed pass: takes the lock for a pass, waiting out doorbell rounds, unless a
    // pass holds it (then the timed one would only repeat it). False when a pass held it
    // or `stop` came first.
    bool lock_unless_pass(std::stop_token stop);
    void unlock();
    // Threads waiting for the lock (tests watch a pass wait).
    int waiting() const;

private:
    // Waits until `free_enough` holds or `stop`; true when it held. Under `lock`.
    template <class Pred>
    bool _wait(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Pred free_enough);

    mutable std::mutex _mutex;
    std::condition_variable_any _freed;
    bool _held = false;
    Holder _holder = Holder::Pass;
    int _waiting = 0;
};

struct PassMemory; // what passes remember between them (poll_turn.hpp)

// Everything a poller thread touches; owned jointly by the poller and its threads.
struct PollerCore {
    PollerCore();
    ~PollerCore();
    PollerCore(const PollerCore&) = delete;
    PollerCore& operator=(const PollerCore&) = delete;

    ConfigGetter config_getter;
    NewUnreadCallback on_new_unread;
    PollDoneCallback on_poll_done;
    PollDoneCallback on_turns_done;
    std::function<void()> before_pass;
    PassOutcomeCallback on_outcome;
    std::function<bool()> may_pass;
    std::shared_ptr<PollClock> clock;
    std::function<void()> pass;
    PollLock poll_lock;
    std::optional<std::chrono::milliseconds> doorbell_period;
    // The running doorbell's signal: a change of the settings wakes it where it sleeps
    // switched off.
    std::mutex doorbell_mutex;
    std::shared_ptr<PollStopSignal> doorbell_signal;
    // Touched only by the pass that holds the poll lock.
    std::unique_ptr<PassMemory> memory;
    // Set by a pass that ran out of its time limit: the loop's next pass comes soon.
    std::atomic<bool> follow_up{false};

    // Triggered passes: at most one waits. `trigger_waiting` is set by trigger_now and
    // cleared when the triggered thread takes the poll lock for it; `trigger_thread` is
    // true while the thread that runs triggered passes lives.
    std::mutex trigger_mutex;
    bool trigger_waiting = false;
    bool trigger_thread = false;
    // The triggered thread's stop, for a restart that ends its pass; a restart also leaves
    // that thread to end on its own (its generation is no longer the current one).
    std::stop_source trigger_stop;
    std::uint64_t trigger_generation = 0;
    // The waiting trigger came from waking or the network only (see TriggerReason).
    bool trigger_skippable = false;
    // When the last pass that ran and reached the service ended, on the poll clock; under
    // trigger_mutex.
    std::optional<PollClock::TimePoint> last_pass_end;
    // The pass under way reached no space (each one unreachable): its end is no recent pass.
    // Touched only by the pass that holds the poll lock.
    bool pass_unanswered = false;

    void run_pass();
    void prepare_pass();     // before_pass, outside the poll lock
    bool poll_nonblocking(); // false when another pass held the lock
    void poll_blocking();
    // Waits for the lock until `stop` (and the calling thread's own stop), then runs a pass.
    void poll_blocking(std::stop_token stop);
    void run_triggered(std::stop_token stop, std::uint64_t generation);
    // One pass over every monitored project; with `only`, the turns of those projects
    // (by key) alone, reported as a partial outcome and followed by on_turns_done.
    void do_poll(const std::set<std::string>* only = nullptr);
    ConfigPtr config() const;
};
} // namespace detail

class BacklogPoller {
public:
    explicit BacklogPoller(ConfigGetter config_getter, NewUnreadCallback on_new_unread = {},
                           PollDoneCallback on_poll_done = {}, PollerOptions options = {});
    // Stops every thread of the poller and joins them (see shutdown).
    ~BacklogPoller();
    BacklogPoller(const BacklogPoller&) = delete;
    BacklogPoller& operator=(const BacklogPoller&) = delete;

    // Starts the loop unless it runs. Returns at once. The loop's first pass waits for a
    // pass under way (a triggered one, or the old loop's) instead of being skipped.
    void start();
    // Asks the loop to end. Returns at once, without waiting for the loop or a pass; a pass
    // under way runs to its end.
    void stop();
    // A new loop for a new configuration (new keys): the old loop ends, its pass under way
    // at its next wait, pause or transfer (what it would report is about the old keys), and
    // the new loop's first pass follows as soon as the poll lock is free.
    void restart();
    // One full pass after the one under way (at once when none runs), on a thread of its
    // own. Returns at once. At most one triggered pass waits: a trigger while one waits
    // joins it, so repeated clicks on a slow service never pile up passes or threads.
    // A pass for waking or the network is skipped when, as its turn comes, another pass
    // ended less than RECENT_PASS ago.
    void trigger_now(TriggerReason reason = TriggerReason::User);
    // The machine woke: the loop's wait reads its clock again at once, so a deadline that
    // passed while it slept fires now.
    void wake_up();
    // The settings were saved: a doorbell asleep while switched off looks at them again.
    void settings_changed();
    bool running() const;
    // For quitting: stops the loop, ends passes in the middle of a wait, a pause or a
    // transfer, and joins every thread of the poller within `limit`. True when all joined.
    bool shutdown(std::chrono::milliseconds limit = ThreadGroup::JOIN_LIMIT);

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
    void _start_locked();

    std::shared_ptr<detail::PollerCore> _core;
    std::shared_ptr<PollStopSignal> _stop_event;
    std::stop_source _loop_thread; // ends the loop's thread, a pass under way included
    bool _running = false;
    // Stops the doorbell of the current start (its thread watches no loop signal).
    std::stop_source _doorbell_stop;
    // Guards the two members above: start and stop may come from more than one thread.
    // Never held during a pass or a wait.
    mutable std::mutex _state_mutex;
    // Last, so it is destroyed (stopping and joining the threads) first.
    ThreadGroup _threads;
};

} // namespace kanvio
