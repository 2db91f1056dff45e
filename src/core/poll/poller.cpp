#include "core/poll/poller.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/log.hpp"
#include "core/base/os.hpp"
#include "core/poll/doorbell.hpp"
#include "core/poll/poll_turn.hpp"

namespace kanvio {

namespace {

// Without news of waking, a deadline passed in sleep is seen within this long.
constexpr std::chrono::minutes STEP{1};
constexpr const char* LOOP_THREAD = "BacklogPoller";
constexpr const char* ONCE_THREAD = "BacklogPollOnce";
constexpr const char* DOORBELL_THREAD = "BacklogDoorbell";
// After a pass cut short by its time limit: long enough for a doorbell round and a waiting
// check to take the lock in between.
constexpr std::chrono::seconds FOLLOW_UP_WAIT{30};

class SystemPollClock final : public PollClock {
public:
    // The time since boot, asleep included: the condition variable's own clock stops
    // during a suspend, so it only bounds each step of the wait.
    TimePoint now() override {
        return TimePoint(std::chrono::duration_cast<TimePoint::duration>(os::time_since_boot()));
    }
    bool wait_until(PollStopSignal& stop, TimePoint deadline) override {
        for (;;) {
            const auto left = deadline - now();
            if (left <= TimePoint::duration::zero()) return stop.is_set();
            const auto step = std::min<TimePoint::duration>(left, STEP);
            if (stop.wait_until(std::chrono::steady_clock::now() + step)) return true;
        }
    }
    void pause(std::chrono::milliseconds d) override {
        if (sleep_or_stop(d)) throw Stopped();
    }
};

// An error that leaves a thread's work is reported on stderr and ends only that work:
// an exception escaping a std::thread would end the whole process.
template <class F> void report_errors(const char* thread_name, F&& work) {
    try {
        work();
    } catch (const Stopped&) {
        throw; // the thread is asked to end: leave its work
    } catch (const std::exception& e) {
        log::Channel("poller").error(std::string("Error in thread ") + thread_name + ": " + e.what());
    } catch (...) {
        log::Channel("poller").error(std::string("Error in thread ") + thread_name + ": unknown error");
    }
}

// Whether a full pass got an answer from the service: one whose every space was out of
// reach (the network not back yet, the proxy failing) has not looked at anything. A pass
// with nothing to report counts, as before.
bool reached_service(const PassOutcome& outcome) {
    return outcome.spaces.empty() ||
           std::any_of(outcome.spaces.begin(), outcome.spaces.end(), [](const SpaceOutcome& s) {
               return s.fault != FaultKind::Unreachable && s.fault != FaultKind::ProxyFailed;
           });
}

} // namespace

// ---- stop signal ----------------------------------------------------------------------

void PollStopSignal::set() {
    {
        std::lock_guard lock(_mutex);
        _set = true;
    }
    _cv.notify_all();
    _source.request_stop();
}

bool PollStopSignal::is_set() const {
    std::lock_guard lock(_mutex);
    return _set;
}

bool PollStopSignal::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_mutex);
    const unsigned wakes = _wakes;
    _cv.wait_until(lock, deadline, [&] { return _set || _wakes != wakes; });
    return _set;
}

bool PollStopSignal::wait(const std::function<bool()>& ready) {
    std::unique_lock lock(_mutex);
    _cv.wait(lock, [&] { return _set || ready(); });
    return _set;
}

void PollStopSignal::wake() {
    // Taking the lock orders the caller's change of `ready` before the waiter's next check.
    {
        std::lock_guard lock(_mutex);
        ++_wakes;
    }
    _cv.notify_all();
}

std::shared_ptr<PollClock> system_poll_clock() {
    static const auto clock = std::make_shared<SystemPollClock>();
    return clock;
}

// ---- thread names ---------------------------------------------------------------------

void set_current_thread_name(const char* name) {
    os::set_current_thread_name(name);
}

// ---- passes under the poll lock -------------------------------------------------------

namespace detail {

bool PollLock::try_lock(Holder who) {
    std::lock_guard lock(_mutex);
    if (_held) return false;
    _held = true;
    _holder = who;
    return true;
}

template <class Pred>
bool PollLock::_wait(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Pred free_enough) {
    ++_waiting;
    const bool ready = _freed.wait(lock, stop, free_enough);
    --_waiting;
    // A stop wins over a lock freed at the same moment.
    return ready && !stop.stop_requested();
}

bool PollLock::lock(std::stop_token stop, Holder who) {
    std::unique_lock lock(_mutex);
    if (!_wait(lock, stop, [this] { return !_held; })) return false;
    _held = true;
    _holder = who;
    return true;
}

bool PollLock::lock_unless_pass(std::stop_token stop) {
    std::unique_lock lock(_mutex);
    // Also when a pass takes the lock as a round leaves it: the timed pass would repeat it.
    if (!_wait(lock, stop, [this] { return !_held || _holder == Holder::Pass; }) || _held) return false;
    _held = true;
    _holder = Holder::Pass;
    return true;
}

void PollLock::unlock() {
    {
        std::lock_guard lock(_mutex);
        _held = false;
    }
    _freed.notify_all();
}

int PollLock::waiting() const {
    std::lock_guard lock(_mutex);
    return _waiting;
}

namespace {
// Releases the poll lock when a pass ends, also when it ends in an error.
struct PollLockHolder {
    PollLock& lock;
    ~PollLockHolder() { lock.unlock(); }
};
} // namespace

PollerCore::PollerCore() : memory(std::make_unique<PassMemory>()) {}
PollerCore::~PollerCore() = default;

ConfigPtr PollerCore::config() const {
    ConfigPtr c = config_getter ? config_getter() : nullptr;
    if (c) return c;
    static const ConfigPtr empty = std::make_shared<const Config>(Config::object());
    return empty;
}

void PollerCore::run_pass() {
    // Offline: a pass would only spend requests that must fail. The network's return
    // brings one.
    if (may_pass && !may_pass()) return;
    pass_unanswered = false;
    struct EndTime {
        PollerCore& core;
        ~EndTime() {
            // Waking or the network's return right after a pass that reached nothing is
            // worth a pass at once.
            if (core.pass_unanswered) return;
            const auto end = core.clock->now();
            std::lock_guard lock(core.trigger_mutex);
            core.last_pass_end = end;
        }
    } end_time{*this};
    if (pass)
        pass();
    else
        do_poll();
}

// First thing of every pass, before the poll lock: the owner reads again the keys a locked
// credential store could not give, so a space whose keyring was unlocked meanwhile is asked
// at once, and an unlock prompt never keeps the lock from another pass.
void PollerCore::prepare_pass() {
    if (before_pass) before_pass();
}

bool PollerCore::poll_nonblocking() {
    prepare_pass();
    // A triggered pass runs: skip this one. The doorbell's few turns are no pass: wait.
    if (!poll_lock.lock_unless_pass(current_stop_token())) return false;
    PollLockHolder holder{poll_lock};
    run_pass();
    return true;
}

void PollerCore::poll_blocking() {
    poll_blocking(std::stop_token{});
}

void PollerCore::poll_blocking(std::stop_token stop) {
    prepare_pass();
    // Either stop ends the wait: the thread's own (quit) and the caller's (a loop's signal).
    std::stop_source either;
    std::stop_callback by_thread(current_stop_token(), [&either] { either.request_stop(); });
    std::stop_callback by_caller(stop, [&either] { either.request_stop(); });
    if (!poll_lock.lock(either.get_token())) throw Stopped();
    PollLockHolder holder{poll_lock};
    run_pass();
}

void PollerCore::run_triggered(std::stop_token stop, std::uint64_t generation) {
    auto finish = [this, generation] {
        // Under trigger_mutex: a trigger that finds this thread alive counts on it. A thread
        // a restart let go is no longer the one triggers count on.
        if (generation != trigger_generation) return;
        trigger_waiting = false;
        trigger_thread = false;
    };
    try {
        for (;;) {
            report_errors(ONCE_THREAD, [this] { prepare_pass(); });
            if (!poll_lock.lock(stop)) break;
            bool skip = false;
            {
                // From here on a new trigger asks for one more pass after this one.
                std::lock_guard lock(trigger_mutex);
                if (generation != trigger_generation) { // let go by a restart
                    poll_lock.unlock();
                    return;
                }
                trigger_waiting = false;
                skip = trigger_skippable && last_pass_end && clock->now() - *last_pass_end < RECENT_PASS;
                trigger_skippable = false;
            }
            {
                PollLockHolder holder{poll_lock};
                if (!skip) report_errors(ONCE_THREAD, [this] { run_pass(); }); // only this pass is lost
            }
            std::lock_guard lock(trigger_mutex);
            if (!trigger_waiting || stop.stop_requested() || generation != trigger_generation) {
                finish();
                return;
            }
        }
    } catch (const Stopped&) {
        // asked to stop in the middle of the pass
    }
    std::lock_guard lock(trigger_mutex);
    finish();
}

} // namespace detail

// ---- the poller -----------------------------------------------------------------------

BacklogPoller::BacklogPoller(ConfigGetter config_getter, NewUnreadCallback on_new_unread,
                             PollDoneCallback on_poll_done, PollerOptions options)
    : _core(std::make_shared<detail::PollerCore>()) {
    _core->config_getter = std::move(config_getter);
    _core->on_new_unread = std::move(on_new_unread);
    _core->on_poll_done = std::move(on_poll_done);
    _core->clock = options.clock ? std::move(options.clock) : system_poll_clock();
    _core->pass = std::move(options.pass);
    _core->before_pass = std::move(options.before_pass);
    // A full pass's outcome also tells whether its end counts as a recent pass.
    _core->on_outcome = [core = _core.get(),
                         owner = std::move(options.on_outcome)](const PassOutcome& outcome) {
        if (!outcome.partial) core->pass_unanswered = !reached_service(outcome);
        if (owner) owner(outcome);
    };
    _core->on_turns_done = std::move(options.on_turns_done);
    _core->doorbell_period = options.doorbell_period;
    _core->may_pass = std::move(options.may_pass);
}

BacklogPoller::~BacklogPoller() {
    shutdown();
}

void BacklogPoller::start() {
    std::lock_guard lock(_state_mutex);
    _start_locked();
}

void BacklogPoller::restart() {
    std::lock_guard lock(_state_mutex);
    if (_stop_event) _stop_event->set();
    _loop_thread.request_stop();
    _doorbell_stop.request_stop(); // its turns ask with the old keys too
    {
        // A triggered pass asks with the old keys too: it ends, and what it was to do is the
        // new loop's first pass. The next trigger starts a thread of its own.
        std::lock_guard trigger_lock(_core->trigger_mutex);
        if (_core->trigger_thread) _core->trigger_stop.request_stop();
        _core->trigger_thread = false;
        _core->trigger_waiting = false;
        ++_core->trigger_generation;
    }
    _running = false;
    _start_locked();
}

void BacklogPoller::_start_locked() {
    if (_running) return;
    // Each loop watches the signal it was started with, so a stop followed at once by a
    // start ends the old loop and leaves exactly one.
    auto stop_signal = std::make_shared<PollStopSignal>();
    _loop_thread = _threads.spawn(LOOP_THREAD, [core = _core, stop_signal](std::stop_token token) {
        // Quitting reaches the loop's wait through its own signal.
        std::stop_callback on_quit(token, [stop_signal] { stop_signal->set(); });
        _loop(core, stop_signal);
    });
    _stop_event = std::move(stop_signal);
    if (_core->doorbell_period)
        _doorbell_stop = _threads.spawn(
            DOORBELL_THREAD, [core = _core](std::stop_token token) { detail::Doorbell(core).run(token); });
    _running = true;
}

void BacklogPoller::stop() {
    std::lock_guard lock(_state_mutex);
    if (_stop_event) _stop_event->set();
    // Reaches the doorbell's wait, its pause and a transfer in flight.
    _doorbell_stop.request_stop();
    _running = false;
}

void BacklogPoller::trigger_now(TriggerReason reason) {
    std::lock_guard lock(_core->trigger_mutex);
    const bool skippable = reason != TriggerReason::User;
    if (_core->trigger_waiting) {
        // Joins the pass that waits already; the user's asking makes it a sure one.
        _core->trigger_skippable = _core->trigger_skippable && skippable;
        return;
    }
    _core->trigger_waiting = true;
    _core->trigger_skippable = skippable;
    if (_core->trigger_thread) return; // the running thread takes it after its pass
    _core->trigger_thread = true;
    // Spawned under the lock, so a restart always finds the stop of the thread it ends.
    _core->trigger_stop =
        _threads.spawn(ONCE_THREAD, [core = _core, generation = _core->trigger_generation](
                                        std::stop_token token) { core->run_triggered(token, generation); });
}

void BacklogPoller::wake_up() {
    std::lock_guard lock(_state_mutex);
    if (_stop_event) _stop_event->wake();
}

void BacklogPoller::settings_changed() {
    std::shared_ptr<PollStopSignal> doorbell;
    {
        std::lock_guard lock(_core->doorbell_mutex);
        doorbell = _core->doorbell_signal;
    }
    if (doorbell) doorbell->wake();
}

bool BacklogPoller::running() const {
    std::lock_guard lock(_state_mutex);
    return _running;
}

bool BacklogPoller::shutdown(std::chrono::milliseconds limit) {
    stop();
    return _threads.stop_and_join(limit);
}

void BacklogPoller::_loop(const std::shared_ptr<detail::PollerCore>& core,
                          const std::shared_ptr<PollStopSignal>& stop) {
    bool first = true;
    while (!stop->is_set()) {
        // A failed pass is reported and the loop goes on: one bad pass (say, the store
        // busy while a sync mark is written) must not end timed polling for the run. The
        // first pass of a loop is what a start or a resume asked for: it waits for a pass
        // under way rather than leaving the next check a whole interval away.
        report_errors(LOOP_THREAD, [&] {
            if (first)
                core->poll_blocking(stop->token());
            else
                core->poll_nonblocking();
        });
        first = false;
        if (stop->is_set()) return;

        // Read anew after every pass: a new interval applies from the next wait on. A pass
        // that ran out of its time is followed soon by one that goes on where it stopped.
        const int minutes = config_polling_interval(*core->config());
        auto wait = std::chrono::duration_cast<PollClock::TimePoint::duration>(std::chrono::minutes(minutes));
        if (core->follow_up.exchange(false))
            wait = std::min<PollClock::TimePoint::duration>(wait, FOLLOW_UP_WAIT);
        const auto deadline = core->clock->now() + wait;
        if (core->clock->wait_until(*stop, deadline)) return;
    }
}

bool BacklogPoller::_poll_nonblocking() {
    return _core->poll_nonblocking();
}
void BacklogPoller::_poll_blocking() {
    _core->poll_blocking();
}
void BacklogPoller::_do_poll() {
    _core->do_poll();
}

} // namespace kanvio
