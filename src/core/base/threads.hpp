#pragma once
// Threads that can be stopped and joined. Every thread the program starts belongs to a
// ThreadGroup: a stop request reaches its waits (`sleep_or_stop`), its pacing pauses and
// a transfer in flight (the HTTPS client watches the thread's stop token), and the group
// joins its threads with a time limit when it goes away.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/base/error.hpp"

namespace kanvio {

// The stop token of the work on the calling thread: a thread of a ThreadGroup has its own;
// any other thread has one that is never stopped.
std::stop_token current_stop_token();

// Makes `token` the calling thread's stop token for its lifetime.
class StopScope {
public:
    explicit StopScope(std::stop_token token);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token _token;
    const std::stop_token* _previous;
};

// Thrown when the calling thread's work was asked to stop in the middle of it.
class Stopped : public Error {
public:
    Stopped() : Error(ErrorCategory::Stopped, "stopped") {}
};

// Sleeps `d` unless the calling thread's stop token is (or becomes) stopped; true when stopped.
bool sleep_or_stop(std::chrono::milliseconds d);
// Throws Stopped when the calling thread has been asked to stop.
void throw_if_stopped();

class ThreadGroup {
public:
    ThreadGroup() = default;
    // Stops and joins what is left, with the default limit.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    static constexpr std::chrono::milliseconds JOIN_LIMIT{2000};

    // Runs `work` on a new thread named `name`; the thread's stop token is passed in and is
    // the thread's current_stop_token(). An exception leaving `work` is logged on the
    // "poller" channel as "Error in thread {name}: {text}" and ends that thread only.
    // Returns a handle that stops this one thread.
    std::stop_source spawn(std::string name, std::function<void(std::stop_token)> work);

    // Asks every thread to stop; returns at once.
    void request_stop();
    // Asks every thread to stop and waits at most `limit` for all of them to end. Threads
    // that ended are joined; a thread still running at the limit is left to end on its
    // own, and logged. True when every thread was joined.
    bool stop_and_join(std::chrono::milliseconds limit = JOIN_LIMIT);
    // Threads started and not yet ended.
    int running() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    struct Entry {
        std::string name;
        std::shared_ptr<bool> done; // written under Shared::mutex
        std::jthread thread;
    };
    void _reap_locked(); // joins threads that have ended; caller holds _shared->mutex

    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
    std::list<Entry> _entries; // guarded by _shared->mutex
};

} // namespace kanvio
