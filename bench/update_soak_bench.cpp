// Whether checking ever loses an update or tells one twice, under a busy service. The poller
// runs in-process against the fake service over real TLS, with the doorbell every second and
// the interval pass every 5 s (a configured minute lasts 5 s), while a driver changes four
// monitored projects every 50-500 ms at random: new issues, status and assignee changes,
// comments that notify the user and comments that do not, several issues at one `updated`,
// updates stamped seconds before they show, issues moved to an unmonitored project or
// deleted. Then the driver stops, three more interval passes settle it, and what the
// new-unread callback told and what the store holds are judged against the driver's own
// record of every change. It prints the requests per kind and minute, a verdict table and
// each failure, and exits 1 when a check failed.
//   build/debug/bench/update_soak_bench [SECONDS [SEED]]   (600 s and seed 20261217 by default)
// Needs no display and no session bus.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/base/log.hpp"
#include "core/poll/poller.hpp"
#include "core/service/http_client.hpp"
#include "core/store/db.hpp"
#include "fake_backlog/fake_backlog.hpp"
#include "support/temp_home.hpp"
#include "update_soak_driver.hpp"

namespace {

using namespace kanvio;
using namespace kanvio::bench::soak;

constexpr auto MINUTE = 5s; // how long a minute of the configured interval lasts
constexpr auto DOORBELL = 1s;
constexpr int SETTLE_PASSES = 3;
constexpr auto SETTLE_LIMIT = 15min;

// Real time, except that a minute of the configured interval lasts MINUTE. Only the loop's
// wait is that long (the doorbell's is a second, the pacing goes through pause()), so a
// wait of half a minute or more is scaled. Pauses really sleep, as the shipped clock's do.
class ShortMinuteClock final : public PollClock {
public:
    TimePoint now() override { return _system->now(); }
    bool wait_until(PollStopSignal& stop, TimePoint deadline) override {
        const auto left = deadline - now();
        if (left >= 30s) deadline = now() + scaled(left);
        return _system->wait_until(stop, deadline);
    }
    void pause(std::chrono::milliseconds d) override { _system->pause(d); }
    std::chrono::milliseconds loop_wait(std::chrono::minutes interval) override { return scaled(interval); }

private:
    static std::chrono::milliseconds scaled(std::chrono::nanoseconds d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d * MINUTE.count() / 60);
    }
    std::shared_ptr<PollClock> _system = system_poll_clock();
};

// ---- what the poller did --------------------------------------------------------------

struct Popup {
    NewUnread told;
    std::optional<std::string> row; // the `updated` of its unread row, right after filing
    Time at;
};

struct Record {
    std::mutex mutex;
    std::vector<Popup> popups;
    std::optional<Time> pass_began;
    std::vector<std::pair<Time, Time>> passes; // whole interval passes
    int rounds = 0;                            // the doorbell's rounds that ran turns
    std::map<std::string, int> log_shapes;     // warnings and errors, digits left out
};

std::string shape_of(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c < '0' || c > '9')
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

// ---- the judge ------------------------------------------------------------------------

struct Check {
    std::string name;
    int judged = 0;
    std::vector<std::string> failures;
};

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f s", s);
    return buf;
}

// Judges the popups and the unread rows against the driver's record. An issue's state must
// be told when it lasted to the end (the settling passes had it), or when two whole interval
// passes ran while it lasted (a pass lists every monitored project; two, because one whose
// pages shifted under it may rightly miss an issue). A state the issue left sooner may go
// untold: only the list shows what changed, and it shows the last state.
std::vector<Check> judge(const std::map<std::int64_t, Issue>& issues, const std::vector<Popup>& popups,
                         const std::vector<std::pair<Time, Time>>& passes,
                         const std::vector<db::IssueRecord>& rows, Time t0) {
    auto when = [&](Time t) { return seconds_text(std::chrono::duration<double>(t - t0).count()); };
    auto version_text = [&](const Version& v) { return v.updated + " (" + v.what + ", " + when(v.at) + ")"; };
    auto seen_twice = [&](Time from, Time to) {
        return std::count_if(passes.begin(), passes.end(),
                             [&](const auto& w) { return w.first >= from && w.second <= to; }) >= 2;
    };

    Check wrong{"told only what the target asks", 0, {}};
    Check all{"lost: 'all' changes told", 0, {}};
    Check assigned{"lost: 'assigned' changes told", 0, {}};
    Check notified{"lost: notifying comments told", 0, {}};
    Check stored{"lost: unread row at the last change", 0, {}};
    Check twice{"twice: one update told once", 0, {}};
    Check anchors{"twice: 'notified' anchors increase", 0, {}};
    Check count{"twice: popups <= notifying comments", 0, {}};

    // Each popup with the state its unread row names.
    struct Told {
        const Popup* popup;
        std::optional<std::size_t> version;
    };
    std::map<std::string, std::int64_t> by_key;
    for (const auto& [id, issue] : issues)
        by_key[issue.key] = id;
    std::map<std::int64_t, std::vector<Told>> told;
    for (const Popup& p : popups) {
        ++wrong.judged;
        const std::string& key = p.told.issue_key;
        const std::string at = " (told " + when(p.at) + ")";
        const auto found = by_key.find(key);
        if (found == by_key.end()) {
            wrong.failures.push_back(key + ": told, but no such issue was made" + at);
            continue;
        }
        const Issue& issue = issues.at(found->second);
        std::optional<std::size_t> k;
        for (std::size_t i = 0; p.row && i < issue.versions.size(); ++i)
            if (issue.versions[i].updated == *p.row) k = i;
        told[found->second].push_back({&p, k});
        const std::string target = issue.home->target;
        if (p.told.project_key != issue.home->key || p.told.space != SPACE)
            wrong.failures.push_back(key + ": told under " + p.told.space + "/" + p.told.project_key + at);
        if (!p.row)
            wrong.failures.push_back(key + ": told, but no unread row holds it" + at);
        else if (!k)
            wrong.failures.push_back(key + ": its unread row holds " + *p.row + ", which it never had" + at);
        else if (issue.versions[*k].project != issue.home->id)
            wrong.failures.push_back(key + ": told at " + version_text(issue.versions[*k]) + ", out of " +
                                     issue.home->key + at);
        else if (target == "assigned" && issue.versions[*k].assignee != ME)
            wrong.failures.push_back(key + ": told at " + version_text(issue.versions[*k]) +
                                     ", not assigned to me then" + at);
        // Any comment made before the popup may be among those it read.
        const auto anchor = p.told.comment_id;
        if (target == "notified" &&
            !std::any_of(issue.versions.begin(), issue.versions.end(), [&](const Version& v) {
                return v.notifies_me && anchor && *v.comment >= *anchor && v.began < p.at;
            }))
            wrong.failures.push_back(key + ": told from comment " +
                                     (anchor ? std::to_string(*anchor) : "none") +
                                     " on, but none of those notified me" + at);
    }

    std::map<std::string, const db::IssueRecord*> row_of;
    for (const auto& r : rows)
        row_of[r.issueKey] = &r;
    for (const auto& [id, issue] : issues) {
        const std::string target = issue.home->target;
        const std::vector<Version>& vs = issue.versions;
        const std::vector<Told>& tl = told[id];
        auto told_text = [&] {
            std::string out;
            for (const Told& t : tl)
                out += (out.empty() ? "" : ", ") + t.popup->row.value_or("no row") + " from comment " +
                       (t.popup->told.comment_id ? std::to_string(*t.popup->told.comment_id) : "none") + " " +
                       when(t.popup->at);
            return out.empty() ? std::string("nothing") : out;
        };
        auto changes_text = [&] {
            std::string out;
            for (const Version& v : vs)
                if (!v.what.empty()) out += (out.empty() ? "" : ", ") + version_text(v);
            return out;
        };
        for (std::size_t k = 0; k < vs.size(); ++k) {
            const Version& v = vs[k];
            if (v.what.empty() || v.project != issue.home->id) continue; // before the run, or moved out
            const bool last = k + 1 == vs.size() && !issue.gone;
            const Time end = k + 1 < vs.size() ? vs[k + 1].began : issue.gone.value_or(Time::max());
            if (target == "all" || (target == "assigned" && v.assignee == ME)) {
                if (!last && !seen_twice(v.at, end)) continue;
                Check& c = target == "all" ? all : assigned;
                ++c.judged;
                if (std::none_of(tl.begin(), tl.end(), [&](const Told& t) { return t.version == k; }))
                    c.failures.push_back(issue.key + ": expected a popup at " + version_text(v) +
                                         (last ? ", its last change" : ", which two whole passes saw") +
                                         "; told: " + told_text() + "; its changes: " + changes_text());
            }
            // A comment stays: it is owed until the issue goes, a popup after it that reads from it on.
            if (target == "notified" && v.notifies_me) {
                if (issue.gone && !seen_twice(v.at, *issue.gone)) continue;
                ++notified.judged;
                if (std::none_of(tl.begin(), tl.end(), [&](const Told& t) {
                        const auto a = t.popup->told.comment_id;
                        return t.popup->at > v.began && a && *a <= *v.comment;
                    }))
                    notified.failures.push_back(issue.key + ": expected a popup from comment " +
                                                std::to_string(*v.comment) + " or before, after " +
                                                version_text(v) + "; told: " + told_text() +
                                                "; its changes: " + changes_text());
            }
        }
        const Version& now = vs.back();
        if (!issue.gone && !now.what.empty() &&
            (target == "all" || (target == "assigned" && now.assignee == ME))) {
            ++stored.judged;
            const auto r = row_of.find(issue.key);
            if (r == row_of.end() || r->second->updated != now.updated)
                stored.failures.push_back(issue.key + ": expected its unread row at " + version_text(now) +
                                          "; it holds " +
                                          (r == row_of.end() ? "no row" : r->second->updated));
        }

        std::map<std::size_t, int> per_version;
        for (const Told& t : tl) {
            ++twice.judged;
            if (t.version && ++per_version[*t.version] == 2)
                twice.failures.push_back(issue.key + ": told twice at " + version_text(vs[*t.version]) +
                                         "; told: " + told_text());
        }
        if (target != "notified" || tl.empty()) continue;
        const auto notifying =
            std::count_if(vs.begin(), vs.end(), [](const Version& v) { return v.notifies_me; });
        ++count.judged;
        if (static_cast<std::ptrdiff_t>(tl.size()) > notifying)
            count.failures.push_back(
                issue.key + ": " + std::to_string(tl.size()) + " popups for " + std::to_string(notifying) +
                " notifying comment(s); told: " + told_text() + "; its changes: " + changes_text());
        // A popup that reads from where an earlier one did tells again what that one told.
        std::string again;
        if (tl.size() > 1) ++anchors.judged;
        for (std::size_t i = 1; i < tl.size(); ++i) {
            const auto before = tl[i - 1].popup->told.comment_id, after = tl[i].popup->told.comment_id;
            if (before && after && *after > *before) continue;
            // Whether it had anything new: a notifying comment made since the popup before.
            std::string since;
            for (const Version& v : vs)
                if (v.notifies_me && v.began > tl[i - 1].popup->at && v.began < tl[i].popup->at)
                    since += (since.empty() ? " (with " : ", ") + std::to_string(*v.comment);
            again += (again.empty() ? "" : ", ") + std::to_string(i + 1) +
                     (since.empty() ? " (no notifying comment since the one before)" : since + " since)");
        }
        if (!again.empty())
            anchors.failures.push_back(issue.key + ": popup(s) " + again +
                                       " read from no later comment than the popup before; told: " +
                                       told_text() + "; its changes: " + changes_text());
    }
    return {all, assigned, notified, stored, twice, anchors, count, wrong};
}

// Requests per kind and minute since the poller started.
void print_requests(const std::vector<fake::RequestLog>& log, Time t0, Time t1) {
    struct Row {
        int lists = 0, later = 0, comments = 0, feed = 0, myself = 0, other = 0;
        int total() const { return lists + comments + feed + myself + other; }
    };
    std::map<long, Row> minutes;
    Row sum;
    for (const auto& r : log) {
        const long minute = std::chrono::duration_cast<std::chrono::minutes>(r.at - t0).count();
        for (Row* row : {&minutes[minute], &sum}) {
            if (r.path == "/api/v2/issues") {
                ++row->lists;
                if (r.query.find("offset=") != std::string::npos) ++row->later;
            } else if (r.path.size() > 9 && r.path.compare(r.path.size() - 9, 9, "/comments") == 0) {
                ++row->comments;
            } else if (r.path == "/api/v2/space/activities") {
                ++row->feed;
            } else if (r.path == "/api/v2/users/myself") {
                ++row->myself;
            } else {
                ++row->other;
            }
        }
    }
    std::printf("\nrequests per minute since the poller started (issue lists: of which later pages)\n");
    std::printf("  %6s %13s %14s %6s %13s %6s %6s\n", "minute", "issue lists", "comment lists", "feed",
                "users/myself", "other", "total");
    auto print = [](const char* label, const Row& r) {
        std::printf("  %6s %7d (%3d) %14d %6d %13d %6d %6d\n", label, r.lists, r.later, r.comments, r.feed,
                    r.myself, r.other, r.total());
    };
    for (const auto& [minute, row] : minutes)
        print(std::to_string(minute).c_str(), row);
    print("total", sum);
    const double span = std::chrono::duration<double>(t1 - t0).count() / 60.0;
    std::printf("  %6s %13.1f %14.1f %6.1f %13.1f %6.1f %6.1f\n", "/min", sum.lists / span,
                sum.comments / span, sum.feed / span, sum.myself / span, sum.other / span,
                sum.total() / span);
}

} // namespace

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20261217);
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS [SEED]]\n", argv[0]);
        return 2;
    }
    std::printf(
        "update_soak_bench: %ld s of changes, seed %u; doorbell every %lld s, interval pass every %lld s\n",
        seconds, seed, static_cast<long long>(DOORBELL.count()), static_cast<long long>(MINUTE.count()));
    std::fflush(stdout);

    Record record;
    log::set_sink([&](std::string_view channel, log::Level level, std::string_view text) {
        if (level == log::Level::Info) return;
        std::lock_guard lock(record.mutex);
        ++record.log_shapes["[" + std::string(channel) + "] " + shape_of(text)];
    });
    test::TempHome home;
    Driver driver(seed);
    fake::Options options;
    options.primary_domain = PRIMARY_DOMAIN;
    options.secondary_domain = SECONDARY_DOMAIN;
    fake::FakeBacklog service(driver.scenario(), options);
    service.start();
    driver.attach(service);
    http::set_transport_override({service.connect_to(), service.ca_file(), false});
    // Undone after the poller stops (declared below, so destroyed first) and before the service does.
    struct Restore {
        ~Restore() {
            http::set_transport_override({});
            log::set_sink({});
        }
    } restore;
    db::init_db();
    for (const Project& p : MONITORED) {
        Json row = {{"projectKey", p.key},
                    {"id", p.id},
                    {"name", p.key},
                    {"space", SPACE},
                    {"domain", PRIMARY_DOMAIN},
                    {"notifyTarget", p.target}};
        db::save_project(row);
    }
    const ConfigPtr config = std::make_shared<const Config>(Config{
        {"workspaces", {{{"space", SPACE}, {"apiKey", KEY}, {"userId", ME}, {"domain", PRIMARY_DOMAIN}}}},
        {"notifyTarget", "all"},
        {"pollingInterval", 1},
        {"enableDesktopNotification", true},
        {"isPollingPaused", false},
        {"enableQuickNotification", true}});

    PollerOptions po;
    po.clock = std::make_shared<ShortMinuteClock>();
    po.doorbell_period = DOORBELL;
    po.before_pass = [&] {
        std::lock_guard lock(record.mutex);
        record.pass_began = Clock::now();
    };
    po.on_turns_done = [&] {
        std::lock_guard lock(record.mutex);
        ++record.rounds;
    };
    BacklogPoller poller([&] { return config; },
                         [&](const NewUnread& u) {
                             // Still under the poll lock: the row is the one this popup filed.
                             std::optional<std::string> row;
                             for (const auto& r : db::get_unread_issues())
                                 if (r.issueKey == u.issue_key && r.space == u.space) row = r.updated;
                             std::lock_guard lock(record.mutex);
                             record.popups.push_back({u, row, Clock::now()});
                         },
                         [&] {
                             std::lock_guard lock(record.mutex);
                             if (record.pass_began)
                                 record.passes.emplace_back(*record.pass_began, Clock::now());
                             record.pass_began.reset();
                         },
                         po);

    auto passes_since = [&](Time t) {
        std::lock_guard lock(record.mutex);
        return std::count_if(record.passes.begin(), record.passes.end(),
                             [&](const auto& w) { return w.first >= t; });
    };
    auto feed_asked = [&] {
        const auto asked = service.requests();
        return std::any_of(asked.begin(), asked.end(),
                           [](const auto& r) { return r.path == "/api/v2/space/activities"; });
    };
    const Time t0 = Clock::now();
    poller.start();
    while ((passes_since(t0) < 1 || !feed_asked()) && Clock::now() - t0 < 60s)
        std::this_thread::sleep_for(50ms);
    if (passes_since(t0) < 1 || !feed_asked()) {
        std::printf(
            "FAILED: the poller's first pass or the doorbell's first request did not come within 60 s\n");
        return 1;
    }

    // The driver: a change every 50-500 ms.
    std::mt19937 pace(seed ^ 0x5eedu);
    const Time began = Clock::now();
    const Time until = began + std::chrono::seconds(seconds);
    Time report = began + 60s;
    int changes = 0;
    while (Clock::now() < until) {
        driver.step();
        ++changes;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 500)(pace)));
        if (Clock::now() >= report) {
            report += 60s;
            std::lock_guard lock(record.mutex);
            std::printf("  %s: %d changes, %zu popups, %zu whole passes, %d doorbell rounds with turns\n",
                        seconds_text(std::chrono::duration<double>(Clock::now() - began).count()).c_str(),
                        changes, record.popups.size(), record.passes.size(), record.rounds);
            std::fflush(stdout);
        }
    }
    const Time stopped = Clock::now();
    while (passes_since(stopped) < SETTLE_PASSES && Clock::now() - stopped < SETTLE_LIMIT)
        std::this_thread::sleep_for(100ms);
    const Time settled = Clock::now();
    const bool settle_ok = passes_since(stopped) >= SETTLE_PASSES;
    poller.shutdown();
    const auto requests = service.requests();
    const auto rows = db::get_unread_issues();

    std::printf("\nchanges made (%d steps, %s to settle %d passes)\n", changes,
                seconds_text(std::chrono::duration<double>(settled - stopped).count()).c_str(),
                SETTLE_PASSES);
    for (const auto& [kind, n] : driver.made)
        std::printf("  %6d  %s\n", n, kind.c_str());
    std::printf("  popups %zu, whole passes %zu, doorbell rounds with turns %d, unread rows %zu\n",
                record.popups.size(), record.passes.size(), record.rounds, rows.size());
    std::vector<double> took;
    for (const auto& [from, to] : record.passes)
        took.push_back(std::chrono::duration<double>(to - from).count());
    std::sort(took.begin(), took.end());
    if (!took.empty())
        std::printf("  a whole pass took %.1f s at least, %.1f s at the median, %.1f s at most\n",
                    took.front(), took[took.size() / 2], took.back());
    print_requests(requests, t0, settled);
    if (!record.log_shapes.empty()) {
        std::printf("\nwarnings and errors the poller logged (digits as #)\n");
        for (const auto& [shape, n] : record.log_shapes)
            std::printf("  %6d  %s\n", n, shape.c_str());
    }

    std::vector<Check> checks = judge(driver.issues, record.popups, record.passes, rows, began);
    checks.push_back({"settled: " + std::to_string(SETTLE_PASSES) + " passes after the driver", 1,
                      settle_ok ? std::vector<std::string>{}
                                : std::vector<std::string>{"fewer whole passes within the settling limit"}});
    std::printf("\n  %-40s %7s %7s  %s\n", "check", "judged", "failed", "verdict");
    bool ok = true;
    for (const Check& c : checks) {
        std::printf("  %-40s %7d %7zu  %s\n", c.name.c_str(), c.judged, c.failures.size(),
                    c.failures.empty() ? "ok" : "FAILED");
        ok = ok && c.failures.empty();
    }
    for (const Check& c : checks) {
        if (c.failures.empty()) continue;
        std::printf("\n%s: %zu failure(s)\n", c.name.c_str(), c.failures.size());
        constexpr std::size_t SHOWN = 25;
        for (std::size_t i = 0; i < c.failures.size() && i < SHOWN; ++i)
            std::printf("  %s\n", c.failures[i].c_str());
        if (c.failures.size() > SHOWN) std::printf("  ... and %zu more\n", c.failures.size() - SHOWN);
    }
    std::printf("\nverdict: %s (seed %u)\n", ok ? "nothing lost, nothing told twice" : "FAILED", seed);
    return ok ? 0 : 1;
}
