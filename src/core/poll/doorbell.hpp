#pragma once
// The doorbell: once a period, one request per space for its recent updates. An update of
// a monitored project runs that project's turn at once, so a change arrives within about a
// minute instead of at the next pass; the issue list and its threshold still decide what is
// new (the feed only rings). It shares the passes' poll lock, pacing, rate gate and health.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/poll/pass_outcome.hpp"
#include "core/poll/poller.hpp"
#include "core/store/db.hpp"

namespace kanvio::detail {

// What one feed reply rings for, as a pure function of the reply and what the doorbell
// knew before it.
struct Ring {
    bool readable = false;              // the reply had the feed's shape
    std::optional<std::int64_t> newest; // the newest update id known after it
    bool flood = false;                 // a full page: more may have come than it holds
    std::set<std::int64_t> project_ids; // projects with an update newer than `known`
};
// `known`: the newest id seen before; none on the first request of a run, which only
// learns the newest id.
Ring read_feed(const Json& body, std::optional<std::int64_t> known);

class Doorbell {
public:
    explicit Doorbell(std::shared_ptr<PollerCore> core);
    // The thread's work: rounds a period apart until `stop`.
    void run(std::stop_token stop);

private:
    struct SpaceState {
        std::optional<std::int64_t> newest; // none until the first reply of this run
        // The feed was not for us at this time (poll clock): the interval alone, and the
        // feed asked again an hour after (a plan or a right may change).
        std::optional<PollClock::TimePoint> fell_back;
        bool told_fault = false; // a fault of ours is on the health board
        bool failing = false;    // the last request failed (said once per spell)
    };
    struct Asked {
        std::string space;
        std::vector<db::ProjectRecord> projects; // the space's monitored projects
        Workspace workspace;
    };

    // One round under the poll lock: every space's feed, then the turns it rang for.
    void _round();
    // One space's feed; the keys of the projects to turn go into `ring`, what the health
    // should learn into `outcome`.
    void _ask(const Asked& asked, bool first_request, std::set<std::string>& ring, PassOutcome& outcome);
    std::vector<Asked> _spaces_to_ask() const;
    // On in the settings, and monitoring not paused.
    bool _switched_on() const;

    std::shared_ptr<PollerCore> _core;
    std::map<std::string, SpaceState> _spaces;
    // When the round under way began, on the poll clock: rounds are a period apart from
    // their beginnings, so an hour counted from one beginning to another is kept exactly.
    PollClock::TimePoint _began{};
};

} // namespace kanvio::detail
