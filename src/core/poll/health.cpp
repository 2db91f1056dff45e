#include "core/poll/health.hpp"

#include <algorithm>
#include <climits>
#include <set>

namespace kanvio::health {

int severity(FaultKind kind) {
    return kind == FaultKind::None ? INT_MAX : static_cast<int>(kind);
}

bool needs_settings(FaultKind kind) {
    return kind == FaultKind::KeyRefused || kind == FaultKind::SpaceNotFound ||
           kind == FaultKind::ProjectGone;
}

bool announced_at_once(FaultKind kind) {
    // These do not mend themselves: waiting for a second pass only delays the news.
    return kind == FaultKind::KeyRefused || kind == FaultKind::SpaceNotFound ||
           kind == FaultKind::ProjectGone || kind == FaultKind::KeyUnreadable;
}

std::optional<Notice> Board::_report(const Subject& subject, FaultKind kind, const std::string& detail,
                                     std::optional<TimePoint> until, TimePoint at,
                                     std::optional<TimePoint> next_pass, bool from_feed) {
    State& s = _states[subject];
    // The feed speaks of its own request only: its all-clear, or a fault no graver than a
    // pass's, leaves the pass's fault as it is (the issue lists may still fail).
    if (from_feed && s.kind != FaultKind::None && !s.from_feed &&
        (kind == FaultKind::None || severity(kind) >= severity(s.kind)))
        return std::nullopt;
    if (kind == FaultKind::None) {
        std::optional<Notice> notice;
        if (s.told != FaultKind::None)
            notice = Notice{Notice::Kind::Recovered, subject, s.kind, s.detail, s.since, s.until};
        s = State{};
        return notice;
    }
    // "Since" is when this fault began; the count of failed passes goes on across kinds.
    if (s.kind != kind) s.since = at;
    ++s.failed_passes;
    s.kind = kind;
    s.detail = detail;
    s.until = kind == FaultKind::RateLimited ? until : std::nullopt;
    s.from_feed = from_feed;

    bool due = false;
    if (s.told != FaultKind::None) {
        // Already told of this spell: only a fault of another lasting kind is news.
        due = announced_at_once(kind) && kind != s.told;
    } else if (announced_at_once(kind)) {
        due = true;
    } else if (kind == FaultKind::RateLimited) {
        // A limit that resets before the next pass costs nothing the user would notice.
        due = s.failed_passes >= 2 || (s.until && next_pass && *s.until > *next_pass);
    } else {
        // One lost pass of network or service trouble is common and passes by itself.
        due = s.failed_passes >= 2;
    }
    if (!due) return std::nullopt;
    s.told = kind;
    return Notice{Notice::Kind::Trouble, subject, kind, detail, s.since, s.until};
}

bool stale(const PassOutcome& outcome, const Config& current) {
    if (!outcome.config) return false;
    const auto key_of = [](const Config& c, const std::string& space) -> std::optional<std::string> {
        std::optional<std::string> key; // the later of two records of a space wins, as in a pass
        for (const Workspace& w : config_workspaces(c))
            if (w.space == space) key = w.key_unreadable ? std::string() : w.apiKey;
        return key;
    };
    for (const SpaceOutcome& s : outcome.spaces) {
        const auto then = key_of(*outcome.config, s.space);
        if (!then || key_of(current, s.space) != then) return true;
    }
    return false;
}

Verdict Board::apply(const PassOutcome& outcome, std::optional<TimePoint> next_pass) {
    Verdict verdict;
    std::set<Subject> seen;
    const auto add = [&](std::optional<Notice> n) {
        if (n) verdict.notices.push_back(std::move(*n));
    };
    for (const SpaceOutcome& space : outcome.spaces) {
        const Subject whole{space.space, {}};
        seen.insert(whole);
        if (space.fault != FaultKind::None) verdict.check_time_moves = false;
        add(_report(whole, space.fault, space.detail, space.retry_at, outcome.finished, next_pass,
                    space.from_feed));
        for (const ProjectOutcome& p : space.projects) {
            const Subject subject{space.space, p.project_key};
            seen.insert(subject);
            if (p.fault != FaultKind::None && p.fault != FaultKind::ProjectGone)
                verdict.check_time_moves = false;
            // The space's own fault is told once, for the space, not again for each project it hit.
            if (space.fault != FaultKind::None && p.fault == space.fault) continue;
            add(_report(subject, p.fault, p.detail, std::nullopt, outcome.finished, next_pass));
        }
        // A space that failed as a whole said nothing of the projects it did not reach:
        // they keep what was known of them.
        if (space.fault != FaultKind::None)
            for (const auto& [subject, state] : _states)
                if (subject.space == space.space) seen.insert(subject);
    }
    if (outcome.partial) {
        // Said nothing of the rest, and was no full check.
        for (const auto& entry : _states)
            seen.insert(entry.first);
        verdict.check_time_moves = false;
    }
    // Spaces and projects no longer checked (taken out of the settings) are forgotten.
    std::erase_if(_states, [&](const auto& entry) { return !seen.contains(entry.first); });
    if (verdict.check_time_moves) _last_full_check = outcome.finished;
    return verdict;
}

std::vector<Notice> Board::set_space(const std::string& space, FaultKind fault, const std::string& detail,
                                     TimePoint at) {
    const Subject whole{space, {}};
    State& s = _states[whole];
    std::vector<Notice> notices;
    if (fault == FaultKind::None) {
        if (s.told != FaultKind::None)
            notices.push_back(Notice{Notice::Kind::Recovered, whole, s.kind, s.detail, s.since, s.until});
        s = State{};
        return notices;
    }
    if (s.kind != fault) s.since = at;
    s.kind = fault;
    s.detail = detail;
    s.until.reset();
    s.from_feed = false;
    s.told = fault; // the authentication showed it in its own message box
    return notices;
}

std::vector<Problem> Board::problems() const {
    std::vector<Problem> out;
    for (const auto& [subject, state] : _states) {
        if (state.kind == FaultKind::None) continue;
        if (!subject.project_key.empty()) {
            const auto whole = _states.find(Subject{subject.space, {}});
            if (whole != _states.end() && whole->second.kind != FaultKind::None) continue;
        }
        out.push_back({subject, state});
    }
    std::stable_sort(out.begin(), out.end(), [](const Problem& a, const Problem& b) {
        return severity(a.state.kind) < severity(b.state.kind);
    });
    return out;
}

std::optional<State> Board::space_state(std::string_view space) const {
    const auto it = _states.find(Subject{std::string(space), {}});
    if (it == _states.end()) return std::nullopt;
    return it->second;
}

} // namespace kanvio::health
