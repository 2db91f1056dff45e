// One poll pass: every monitored project's turn, space by space, and what the pass learned
// of each space and project for the health the windows show.
#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/poll/poll_turn.hpp"

namespace kanvio {

namespace {

constexpr int READ_STATE_DAYS = 30;

// A space's own fault when nothing space-wide stopped it: the projects' fault when none of
// them got an answer (a dead network, a service down), else none (a gone project says the
// space answered).
void settle_space(SpaceOutcome& s) {
    if (s.fault != FaultKind::None || s.projects.empty()) return;
    for (const ProjectOutcome& p : s.projects)
        if (p.fault == FaultKind::None || p.fault == FaultKind::ProjectGone) return;
    s.fault = s.projects.front().fault;
    s.detail = s.projects.front().detail;
}

} // namespace

std::optional<timeutil::TimePoint> BacklogPoller::_parse_dt(std::string_view s) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return std::nullopt;
    s = s.substr(first, s.find_last_not_of(SPACE) - first + 1);
    return timeutil::parse_dt(s);
}

namespace detail {

void PollerCore::do_poll(const std::set<std::string>* only) {
    // Read once: a change made while the pass runs applies from the next pass.
    const ConfigPtr config_ptr = config();
    const Config& cfg = *config_ptr;
    if (config_bool(cfg, "isPollingPaused")) return;
    const std::vector<Workspace> workspaces = config_workspaces(cfg);
    if (workspaces.empty()) return;
    std::map<std::string, Workspace> by_space;
    for (const Workspace& w : workspaces) {
        if (!w.space.empty()) by_space[w.space] = w; // a later one of the same space wins
    }
    std::vector<db::ProjectRecord> projects = db::get_all_projects();
    // The doorbell's turns: only the projects it rang for.
    if (only)
        std::erase_if(projects, [&](const db::ProjectRecord& p) { return !only->contains(p.projectKey); });
    if (projects.empty()) return;
    const PollDoneCallback& done = only ? on_turns_done : on_poll_done;
    const std::string configured_target = config_string(cfg, "notifyTarget");
    const bool notify = config_bool(cfg, "enableDesktopNotification");
    PassMemory& mem = *memory;

    // One outcome per configured space with monitored projects, in the configuration's order.
    PassOutcome outcome;
    outcome.config = config_ptr;
    outcome.partial = only != nullptr;
    std::map<std::string, std::size_t> slot;
    for (const Workspace& w : workspaces) {
        if (w.space.empty() || slot.count(w.space) != 0) continue;
        const bool monitored = std::any_of(projects.begin(), projects.end(),
                                           [&](const db::ProjectRecord& p) { return p.space == w.space; });
        if (!monitored) continue;
        slot[w.space] = outcome.spaces.size();
        SpaceOutcome s;
        s.space = w.space;
        if (by_space[w.space].key_unreadable) {
            s.fault = FaultKind::KeyUnreadable;
            s.detail = "The credential store could not give the API key of [" + w.space + "]";
            poller_channel().error(s.detail + ": its projects are skipped");
        }
        outcome.spaces.push_back(std::move(s));
    }
    std::map<std::string, bool> stopped; // spaces asked nothing more in this pass
    auto askable = [&](const std::string& space) {
        const auto w = by_space.find(space);
        return w != by_space.end() && !w->second.key_unreadable && !stopped[space];
    };

    auto finish = [&] {
        for (SpaceOutcome& s : outcome.spaces)
            settle_space(s);
        outcome.finished = std::chrono::system_clock::now();
        if (on_outcome) on_outcome(outcome);
    };

    PassRun run{clock->now() + PASS_TIME_LIMIT, {}};
    auto turn_key = [](const db::ProjectRecord& p) { return p.space + "/" + p.projectKey; };
    try {
        // Store order, except that the projects an earlier pass ran out of time for come
        // first, and a project whose space waits for its request limit to reset goes after
        // the projects that may be asked now.
        std::deque<std::size_t> queue;
        for (std::size_t place = 0; place < projects.size(); ++place)
            queue.push_back(place);
        auto rank = [&](std::size_t i) {
            return std::find(mem.not_reached.begin(), mem.not_reached.end(), turn_key(projects[i])) -
                   mem.not_reached.begin();
        };
        std::stable_sort(queue.begin(), queue.end(),
                         [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
        std::optional<std::string> cut; // the turn the time limit ended: after the unreached ones
        std::vector<std::string> not_reached;
        while (!queue.empty()) {
            const std::size_t place = queue.front();
            queue.pop_front();
            const db::ProjectRecord& project = projects[place];
            if (!askable(project.space)) continue; // no workspace: no pause, no log, no mark
            const auto now = std::chrono::system_clock::now();
            if (mem.gate.ready_at(project.space, RateKind::Search, now)) {
                const bool other_ready = std::any_of(queue.begin(), queue.end(), [&](std::size_t i) {
                    return askable(projects[i].space) &&
                           !mem.gate.ready_at(projects[i].space, RateKind::Search, now);
                });
                if (other_ready) {
                    queue.push_back(place);
                    continue;
                }
            }
            const Workspace& workspace = by_space[project.space];
            SpaceOutcome& space_outcome = outcome.spaces[slot[project.space]];
            std::string domain = service_domain(workspace, project.domain);
            throw_if_stopped();
            if (run.out_of_time(*clock)) {
                // The time limit: what is left comes first in the pass that follows soon.
                not_reached.push_back(turn_key(project));
                continue;
            }
            if (place != 0) clock->pause(PROJECT_PAUSE);
            const Turn turn{*clock,
                            mem,
                            run,
                            project,
                            workspace,
                            std::move(domain),
                            project.notifyTarget.empty() ? configured_target : project.notifyTarget,
                            notify,
                            on_new_unread};
            try {
                space_outcome.projects.push_back(run_turn(turn));
                if (space_outcome.projects.back().cut_short) cut = turn_key(project);
            } catch (const SpaceStop& stop) {
                stopped[project.space] = true;
                space_outcome.fault = stop.failure.fault;
                space_outcome.detail = stop.failure.detail;
                space_outcome.retry_at = stop.retry_at;
                space_outcome.projects.push_back(
                    {project.projectKey, stop.failure.fault, stop.failure.detail});
            }
        }
        if (cut) not_reached.push_back(*cut);
        if (!not_reached.empty()) {
            poller_channel().error("The pass ran out of its time (" +
                                   std::to_string(PASS_TIME_LIMIT.count()) +
                                   " s): " + std::to_string(not_reached.size()) +
                                   " project(s) are checked by the pass that follows");
            // What it did not check keeps its state, and the time of the last check stays.
            outcome.partial = true;
            follow_up = true;
        }
        // A doorbell round reaches only some projects: the others keep their place.
        if (only) {
            std::erase_if(mem.not_reached, [&](const std::string& k) {
                return std::any_of(projects.begin(), projects.end(),
                                   [&](const db::ProjectRecord& p) { return turn_key(p) == k; });
            });
            mem.not_reached.insert(mem.not_reached.end(), not_reached.begin(), not_reached.end());
        } else {
            mem.not_reached = std::move(not_reached);
        }
        db::cleanup_old_read_states(READ_STATE_DAYS);
    } catch (const Stopped&) {
        if (done) done();
        throw;
    } catch (...) {
        // The pass ended early: the spaces it did not reach were not checked.
        const std::string text = "The pass ended early: " + describe(std::current_exception());
        for (SpaceOutcome& s : outcome.spaces) {
            if (s.fault == FaultKind::None && s.projects.empty()) {
                s.fault = FaultKind::Other;
                s.detail = text;
            }
        }
        try {
            finish();
        } catch (...) {
            // the pass's own error is the one to report
        }
        if (done) done();
        throw;
    }
    finish();
    if (done) done();
}

} // namespace detail

} // namespace kanvio
