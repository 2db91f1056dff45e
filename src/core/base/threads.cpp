#include "core/base/threads.hpp"

#include <condition_variable>
#include <exception>

#include "core/base/log.hpp"
#include "core/base/os.hpp"

namespace kanvio {

namespace {
// A plain pointer to the innermost StopScope's token, so that nothing is destroyed at thread
// exit: with MinGW's emulated thread-locals a thread_local's destructor may run after its
// storage was freed (a stop_token's destructor then writes into freed heap memory), and the
// heap broke at worker-thread exits under Windows.
thread_local const std::stop_token* t_stop_token = nullptr;
} // namespace

std::stop_token current_stop_token() { return t_stop_token != nullptr ? *t_stop_token : std::stop_token(); }

StopScope::StopScope(std::stop_token token) : _token(std::move(token)), _previous(t_stop_token) {
    t_stop_token = &_token;
}

StopScope::~StopScope() { t_stop_token = _previous; }

bool sleep_or_stop(std::chrono::milliseconds d) {
    const std::stop_token token = current_stop_token();
    if (!token.stop_possible()) {
        std::this_thread::sleep_for(d);
        return false;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return cv.wait_for(lock, token, d, [] { return false; }) || token.stop_requested();
}

void throw_if_stopped() {
    if (current_stop_token().stop_requested()) throw Stopped();
}

ThreadGroup::~ThreadGroup() { stop_and_join(); }

std::stop_source ThreadGroup::spawn(std::string name, std::function<void(std::stop_token)> work) {
    std::lock_guard lock(_shared->mutex);
    _reap_locked();
    auto done = std::make_shared<bool>(false);
    ++_shared->running;
    auto& entry = _entries.emplace_back(Entry{name, done, {}});
    // The thread holds the shared block, not the group: a thread left running past the
    // join limit may outlive the group.
    entry.thread = std::jthread([shared = _shared, done, name, work = std::move(work)](std::stop_token token) {
        os::set_current_thread_name(name.c_str());
        {
            StopScope scope(token);
            try {
                work(token);
            } catch (const Stopped&) {
                // asked to stop in the middle of its work: nothing to report
            } catch (const std::exception& e) {
                log::Channel("poller").error("Error in thread " + name + ": " + e.what());
            } catch (...) {
                log::Channel("poller").error("Error in thread " + name + ": unknown error");
            }
        }
        std::lock_guard l(shared->mutex);
        *done = true;
        --shared->running;
        shared->ended.notify_all();
    });
    return entry.thread.get_stop_source();
}

void ThreadGroup::_reap_locked() {
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (*it->done) {
            it->thread.join(); // it has ended its work; this returns at once
            it = _entries.erase(it);
        } else {
            ++it;
        }
    }
}

void ThreadGroup::request_stop() {
    std::lock_guard lock(_shared->mutex);
    for (auto& e : _entries) e.thread.request_stop();
}

bool ThreadGroup::stop_and_join(std::chrono::milliseconds limit) {
    std::unique_lock lock(_shared->mutex);
    for (auto& e : _entries) e.thread.request_stop();
    _shared->ended.wait_for(lock, limit, [this] { return _shared->running == 0; });
    _reap_locked();
    const bool all = _entries.empty();
    for (auto& e : _entries) {
        log::Channel("poller").error("Thread " + e.name + " did not stop in time; left to end on its own");
        e.thread.detach();
    }
    _entries.clear();
    return all;
}

int ThreadGroup::running() const {
    std::lock_guard lock(_shared->mutex);
    return _shared->running;
}

} // namespace kanvio
