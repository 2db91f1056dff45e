#include "core/poll/doorbell.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/threads.hpp"
#include "core/poll/pass_fault.hpp"
#include "core/poll/poll_turn.hpp"
#include "core/service/api.hpp"

namespace kanvio::detail {

namespace {

// The switch of the settings window; a file without it means on.
constexpr const char* SWITCH_KEY = "enableQuickNotification";
// How long a space whose feed is not for us is left to the interval before it is asked again.
constexpr std::chrono::hours FEED_RETRY{1};

std::optional<std::int64_t> integer_id(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Releases the poll lock at the end of a round, also when it ends in an error.
struct RoundHolder {
    PollLock& lock;
    ~RoundHolder() { lock.unlock(); }
};

std::string utc_text(std::chrono::system_clock::time_point t) {
    return timeutil::utc_iso(std::chrono::floor<std::chrono::seconds>(t));
}

} // namespace

Ring read_feed(const Json& body, std::optional<std::int64_t> known) {
    Ring ring;
    if (!body.is_array()) return ring;
    ring.newest = known;
    std::size_t newer = 0;
    for (const Json& activity : body) {
        const auto id = integer_id(activity);
        if (!id || !activity.contains("project")) return Ring{};
        const auto project = integer_id(activity["project"]);
        if (!project) return Ring{};
        if (!ring.newest || *id > *ring.newest) ring.newest = id;
        // A service that overlooked minId still rings only for what is new.
        if (known && *id > *known) {
            ++newer;
            ring.project_ids.insert(*project);
        }
    }
    ring.flood = known && newer >= static_cast<std::size_t>(api::PAGE_SIZE);
    ring.readable = true;
    return ring;
}

Doorbell::Doorbell(std::shared_ptr<PollerCore> core) : _core(std::move(core)) {}

void Doorbell::run(std::stop_token stop) {
    auto signal = std::make_shared<PollStopSignal>();
    std::stop_callback on_stop(stop, [signal] { signal->set(); });
    {
        std::lock_guard lock(_core->doorbell_mutex);
        _core->doorbell_signal = signal;
    }
    const auto period = *_core->doorbell_period;
    while (!stop.stop_requested()) {
        // A period from the start of one round to the next: one request per space each.
        const auto began = _core->clock->now();
        _began = began;
        try {
            _round();
        } catch (const Stopped&) {
            return;
        } catch (...) {
            // The store or a turn's bookkeeping failed: the next round tries again.
            poller_channel().error("The doorbell's round failed: " + describe(std::current_exception()));
        }
        if (!_switched_on()) {
            // Nothing to ask until the settings change: no wake-up of ours in the tray.
            if (signal->wait([this] { return _switched_on(); })) return;
            continue;
        }
        if (_core->clock->wait_until(*signal, began + period)) return;
    }
}

bool Doorbell::_switched_on() const {
    const ConfigPtr config = _core->config();
    return !config_bool(*config, "isPollingPaused") && config_bool(*config, SWITCH_KEY);
}

std::vector<Doorbell::Asked> Doorbell::_spaces_to_ask() const {
    const ConfigPtr config = _core->config();
    std::vector<Asked> out;
    const std::vector<Workspace> workspaces = config_workspaces(*config);
    const std::vector<db::ProjectRecord> projects = db::get_all_projects();
    for (const Workspace& w : workspaces) {
        if (w.space.empty() ||
            std::any_of(out.begin(), out.end(), [&](const Asked& a) { return a.space == w.space; }))
            continue;
        Asked asked;
        asked.space = w.space;
        // Of two workspaces with the same space the later one wins, as in a pass.
        for (const Workspace& later : workspaces)
            if (later.space == w.space) asked.workspace = later;
        if (asked.workspace.apiKey.empty() || asked.workspace.key_unreadable) continue;
        for (const db::ProjectRecord& p : projects)
            if (p.space == w.space) asked.projects.push_back(p);
        if (!asked.projects.empty()) out.push_back(std::move(asked));
    }
    return out;
}

void Doorbell::_round() {
    if (!_switched_on()) {
        // Switched on again later, it starts afresh from the newest update.
        _spaces.clear();
        return;
    }
    // Offline: nothing to ask that could answer; the network's return brings a pass.
    if (_core->may_pass && !_core->may_pass()) return;
    const std::vector<Asked> spaces = _spaces_to_ask();
    std::erase_if(_spaces, [&](const auto& entry) {
        return std::none_of(spaces.begin(), spaces.end(),
                            [&](const Asked& a) { return a.space == entry.first; });
    });
    if (spaces.empty()) return;

    // Under the poll lock: the rate gate is the passes', and a turn never overlaps another.
    // Taken as a round: a timed pass that finds it so waits instead of being skipped.
    if (!_core->poll_lock.lock(current_stop_token(), PollLock::Holder::DoorbellRound)) throw Stopped();
    RoundHolder holder{_core->poll_lock};

    PassOutcome outcome;
    outcome.partial = true;
    std::set<std::string> ring;
    bool asked_one = false;
    for (const Asked& asked : spaces) {
        const SpaceState& state = _spaces[asked.space];
        if (state.fell_back && _began - *state.fell_back < FEED_RETRY) continue;
        const bool first_request = !state.newest;
        // A space at its request limit (or its reserve) is asked again after the reset.
        if (_core->memory->gate.ready_at(asked.space, RateKind::Read, std::chrono::system_clock::now()))
            continue;
        if (asked_one) _core->clock->pause(PROJECT_PAUSE);
        asked_one = true;
        _ask(asked, first_request, ring, outcome);
    }
    if (!outcome.spaces.empty()) {
        outcome.finished = std::chrono::system_clock::now();
        if (_core->on_outcome) _core->on_outcome(outcome);
    }
    if (!ring.empty()) {
        poller_channel().info("The doorbell rang for " + std::to_string(ring.size()) + " project(s)");
        _core->clock->pause(PROJECT_PAUSE);
        _core->do_poll(&ring); // ends with on_turns_done
    } else if (!outcome.spaces.empty() && _core->on_turns_done) {
        _core->on_turns_done();
    }
}

void Doorbell::_ask(const Asked& asked, bool first_request, std::set<std::string>& ring,
                    PassOutcome& outcome) {
    SpaceState& state = _spaces[asked.space];
    RateGate& gate = _core->memory->gate;
    const std::string& space = asked.space;
    auto report = [&](FaultKind fault, const std::string& detail, std::optional<SysTime> retry_at) {
        SpaceOutcome s;
        s.space = space;
        s.fault = fault;
        s.detail = detail;
        s.retry_at = retry_at;
        s.from_feed = true; // its all-clear must not end what a pass found since
        outcome.spaces.push_back(std::move(s));
        state.told_fault = fault != FaultKind::None;
    };
    auto fall_back = [&](const std::string& why) {
        poller_channel().error("The recent updates of [" + space + "] cannot be used (" + why +
                               "): it is checked at the interval only for an hour");
        state.fell_back = _began;
        // Asked again, the feed only learns where the news begins: the passes meanwhile
        // looked at what changed.
        state.newest.reset();
        if (state.told_fault) report(FaultKind::None, {}, std::nullopt);
    };
    auto failing = [&](const std::string& why) {
        // Passes tell network and service trouble; the doorbell only notes it, once.
        if (!state.failing) poller_channel().error("The recent updates of [" + space + "]: " + why);
        state.failing = true;
    };

    const std::string domain = service_domain(asked.workspace, asked.projects.front().domain);
    const std::optional<std::int64_t> min_id =
        state.newest ? std::optional<std::int64_t>(*state.newest + 1) : std::nullopt;
    try {
        const api::Reply reply = api::get_activities(space, asked.workspace.apiKey, domain, min_id);
        gate.observe(space, RateKind::Read, reply.rate, std::chrono::system_clock::now());
        const Ring found = read_feed(reply.body, state.newest);
        if (!found.readable) {
            fall_back("its reply is not a list of updates");
            return;
        }
        if (state.told_fault) report(FaultKind::None, {}, std::nullopt);
        state.fell_back.reset();
        state.failing = false;
        state.newest = found.newest.value_or(0);
        if (first_request) return; // it only learns where the news begins
        if (found.flood) {
            // More came than a page holds: every monitored project of the space looks.
            for (const db::ProjectRecord& p : asked.projects)
                ring.insert(p.projectKey);
            return;
        }
        for (const db::ProjectRecord& p : asked.projects)
            if (found.project_ids.contains(p.id)) ring.insert(p.projectKey);
    } catch (const Stopped&) {
        throw;
    } catch (const RateLimitError& e) {
        const SysTime until = gate.refuse(space, RateKind::Read, e.rate(), std::chrono::system_clock::now());
        poller_channel().error("Request limit of [" + space + "] reached: it is asked nothing more until " +
                               utc_text(until));
        report(FaultKind::RateLimited, e.what(), until);
    } catch (const HttpStatusError& e) {
        gate.observe(space, RateKind::Read, e.rate(), std::chrono::system_clock::now());
        if (e.status() == 403 || e.status() == 404) {
            fall_back(e.what());
        } else if (classify_failure(e.category(), e.status(), RequestKind::Myself) == FaultKind::KeyRefused) {
            // The same state as a pass's: the user mends it in the settings window.
            if (!state.told_fault)
                poller_channel().error("The API key of [" + space + "] is refused: " + e.what());
            report(FaultKind::KeyRefused, e.what(), std::nullopt);
        } else {
            failing(e.what());
        }
    } catch (const Error& e) {
        if (e.category() == ErrorCategory::Decode)
            fall_back(e.what());
        else
            failing(e.what());
    }
}

} // namespace kanvio::detail
