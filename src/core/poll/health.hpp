#pragma once
// The health of each space and project, kept from one poll pass to the next. The windows
// render it (status line, tray, settings rows); this part only decides: what state each
// space is in, whether the time of the last check may move, which problem is the worst,
// and which changes deserve a notification. Notifications tell of changes, never of
// repetitions: one into a bad state, one out of it.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/poll/pass_outcome.hpp"

namespace kanvio::health {

using TimePoint = std::chrono::system_clock::time_point;

// A space as a whole (empty project key) or one project of it.
struct Subject {
    std::string space;
    std::string project_key;
    auto operator<=>(const Subject&) const = default;
};

struct State {
    FaultKind kind = FaultKind::None;
    std::string detail;               // the reason as logged; never a key
    std::optional<TimePoint> since;   // the end of the first pass that failed with this kind
    std::optional<TimePoint> until;   // RateLimited: when the service's limit resets
    int failed_passes = 0;            // failed passes in a row, of any kind
    FaultKind told = FaultKind::None; // what the user was last told of this spell, if anything
    bool from_feed = false;           // reported by the doorbell's feed, not by a pass
    bool operator==(const State&) const = default;
};

struct Problem {
    Subject subject;
    State state;
};

struct Notice {
    enum class Kind { Trouble, Recovered };
    Kind kind = Kind::Trouble;
    Subject subject;
    FaultKind fault = FaultKind::None; // Trouble: the new fault; Recovered: the one that ended
    std::string detail;
    std::optional<TimePoint> since;
    std::optional<TimePoint> until;
};

struct Verdict {
    // False when some space did not answer, or a project failed for a reason other than
    // being gone: then the time of the last check must not move.
    bool check_time_moves = true;
    std::vector<Notice> notices; // in the order of the outcome's spaces and projects
};

// Lower is more severe (the order of FaultKind); None is the highest.
int severity(FaultKind kind);
// The user can mend it only in the settings window (a key, a space, a project).
bool needs_settings(FaultKind kind);
// Told at once rather than after the second failed pass in a row.
bool announced_at_once(FaultKind kind);

// True when a space of the outcome has another API key in `current` than the pass used (or
// is gone from it): the pass began before an authentication, and what it says of the old
// key (refused, say) must not be told of the new one.
bool stale(const PassOutcome& outcome, const Config& current);

class Board {
public:
    // One pass's outcome. `next_pass` is when the loop's next pass is due, when known: a
    // rate limit that resets after it is worth telling at once.
    Verdict apply(const PassOutcome& outcome, std::optional<TimePoint> next_pass = {});

    // What the settings window's authentication learned of one space: the user has seen
    // the result there, so a fault is counted as told.
    std::vector<Notice> set_space(const std::string& space, FaultKind fault, const std::string& detail,
                                  TimePoint at);

    // Every current problem, most severe first, then by space and project. A project's
    // problem is left out while its space as a whole fails (nothing was learned of it).
    std::vector<Problem> problems() const;
    // The state of a space as a whole; nothing when no pass has reported it.
    std::optional<State> space_state(std::string_view space) const;
    // The end of the last pass after which the check time moved.
    std::optional<TimePoint> last_full_check() const { return _last_full_check; }

private:
    // Folds one report for `subject` into its state; a notice when one is due. `from_feed`:
    // the doorbell's report of its own request (see SpaceOutcome::from_feed).
    std::optional<Notice> _report(const Subject& subject, FaultKind kind, const std::string& detail,
                                  std::optional<TimePoint> until, TimePoint at,
                                  std::optional<TimePoint> next_pass, bool from_feed = false);

    std::map<Subject, State> _states;
    std::optional<TimePoint> _last_full_check;
};

} // namespace kanvio::health
