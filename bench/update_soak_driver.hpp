/*
 * Builds the starting data of a fake service and then changes that service one random step at a
 * time, keeping a record of the changes beside it. scenario() fills both the JSON for the service
 * and the first entry of each issue's record. attach() then names the service; it must come before
 * the first step(), and the service must outlive the last one. A step picks its issue from the
 * record, not from the service, so the two must go on holding the same issues.
 */
#pragma once
// The soak benchmark's driver: a service of four monitored projects and one nobody
// monitors, changed at random as a busy team would, and the record of every state each
// issue had, against which update_soak_bench judges what the poller told.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "fake_backlog/fake_backlog.hpp"

namespace kanvio::bench::soak {

using namespace std::chrono_literals;
using Json = fake::Json;
using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

inline constexpr const char* SPACE = "acme";
inline constexpr const char* KEY = "soak-key";
inline constexpr std::int64_t ME = 1;
inline constexpr std::int64_t OTHER = 2;
inline constexpr int START_ISSUES = 30; // per monitored project

struct Project {
    const char* key;
    std::int64_t id;
    const char* target;
};
// scenario() names these four entries one by one and new_issue() draws an index from 0 to 3, so
// another project means changing both. Issue::home points into this array.
inline constexpr Project MONITORED[] = {
    {"PA", 10, "all"}, {"PB", 11, "all"}, {"PN", 12, "notified"}, {"PS", 13, "assigned"}};
inline constexpr Project OUTSIDE{"OUT", 19, ""}; // the service has it; nobody monitors it

// The service's time form, "2026-12-16T08:00:00Z".
inline std::string service_time(std::chrono::system_clock::time_point t) {
    // The text has whole seconds and a fixed width, so comparing two of them as strings compares
    // their times, which pick() relies on.
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

inline Json user(std::optional<std::int64_t> id) {
    if (!id) return nullptr;
    return {{"id", *id}, {"name", *id == ME ? "Taro" : "Hanako"}};
}

// ---- the driver and its record of every change ----------------------------------------

// One state of an issue, as the service showed it from `at` until the next one began.
struct Version {
    std::string updated;
    Time began, at; // just before and just after the service had it
    std::int64_t project = 0;
    std::optional<std::int64_t> assignee;
    std::optional<std::int64_t> comment; // added by this change
    bool notifies_me = false;
    std::string what; // empty: as it was before the run
};

struct Issue {
    std::string key;
    const Project* home = nullptr; // the monitored project it was made in
    std::vector<Version> versions;
    // Once set, pick() passes the issue over, so no later change reaches it. A move also adds a
    // last version, a deletion adds none.
    std::optional<Time> gone; // just before it was deleted or moved out
};

class Driver {
public:
    // The seed fixes the draws, not the whole run: stamps come from the clock and pick() compares
    // them, so timing can change which issue is taken.
    explicit Driver(std::uint32_t seed) : _rng(seed) {}

    // The service at the start: every issue last changed two days ago, so nothing is new.
    Json scenario() {
        const std::string old = service_time(std::chrono::system_clock::now() - 48h);
        Json projects = Json::array(), list = Json::array();
        for (const Project* p : {&MONITORED[0], &MONITORED[1], &MONITORED[2], &MONITORED[3], &OUTSIDE})
            projects.push_back({{"id", p->id}, {"projectKey", p->key}, {"name", p->key}});
        // add() enters each issue in the record as well, so a second call on the same driver would
        // record another 120 issues.
        for (const Project& p : MONITORED)
            for (int n = 0; n < START_ISSUES; ++n) {
                // Issues go in turn to nobody, ME and OTHER: n = 3 gives nobody, 4 gives ME, 5
                // gives OTHER.
                const auto assignee = n % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(n % 3);
                list.push_back(add(p, old, assignee, {}));
            }
        return {{"spaces",
                 {{{"space", SPACE},
                   {"domain", PRIMARY_DOMAIN},
                   {"users",
                    {{{"id", ME}, {"name", "Taro"}, {"apiKey", KEY}}, {{"id", OTHER}, {"name", "Hanako"}}}},
                   {"projects", projects},
                   {"issues", list}}}}};
    }

    void attach(fake::FakeBacklog& service) { _service = &service; }

    // One change at random; a change that finds no issue to make it to is skipped.
    void step() {
        // Relative weights in the order of the cases below, the last one for `default`. They add
        // up to 99, so a status edit has a chance of 20 in 99 and a deletion 3 in 99.
        static const std::vector<double> weights = {12, 20, 15, 15, 15, 8, 8, 3, 3};
        switch (std::discrete_distribution<int>(weights.begin(), weights.end())(_rng)) {
        case 0:
            return new_issue();
        case 1:
            return edit_one(Edit::Status, fake::now_text(), "status", "status");
        case 2:
            return edit_one(Edit::Assign, fake::now_text(), "assignee", "assignee");
        case 3:
            return comment(true);
        case 4:
            return comment(false);
        case 5:
            return batch();
        case 6: {
            // The service gets this change now, but with an `updated` 2 to 8 s in the past, which
            // may lie before a look that has already been made. pick() gets the same early stamp,
            // so the issue's own stamps still rise.
            const auto early = std::chrono::seconds(uniform(2, 8));
            return edit_one(Edit::Status, service_time(std::chrono::system_clock::now() - early),
                            "status, stamped " + std::to_string(early.count()) + " s early",
                            "status stamped early");
        }
        case 7: {
            const std::string what = "moved to " + std::string(OUTSIDE.key);
            return edit_one(Edit::Move, fake::now_text(), what, what);
        }
        default:
            return remove();
        }
    }

    std::map<std::int64_t, Issue> issues;
    std::map<std::string, int> made; // changes by kind

private:
    struct Edit {
        enum Kind { Status, Assign, Move } kind;
        std::int64_t id;
        std::optional<std::int64_t> assignee{};
    };

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_rng); }

    // Fills the record and returns the matching JSON; putting that into the service is left to the
    // caller. `p` must outlive the record, since its address is kept.
    Json add(const Project& p, const std::string& stamp, std::optional<std::int64_t> assignee,
             const std::string& what) {
        const std::int64_t id = _next_id++;
        Issue& issue = issues[id];
        // Numbers count up from 1 in each project, as the first use creates the counter at 0:
        // PA-1, PA-2, then PB-1.
        issue.key = std::string(p.key) + "-" + std::to_string(++_numbers[p.key]);
        issue.home = &p;
        issue.versions.push_back({stamp, Clock::now(), Clock::now(), p.id, assignee, {}, false, what});
        return {{"id", id},
                {"projectId", p.id},
                {"issueKey", issue.key},
                {"summary", "Summary of " + issue.key},
                {"updated", stamp},
                {"issueType", {{"id", 1}, {"name", "バグ"}}},
                {"status", {{"id", 1}, {"name", "未対応"}}},
                {"updatedUser", user(OTHER)},
                {"assignee", user(assignee)},
                {"comments", Json::array()}};
    }

    // A random issue still in its project whose last change is older than `stamp` (two
    // changes of one issue within a second of the service's clock would show as one). Half
    // the time one of those changed last: busy issues change again before a look.
    std::optional<std::int64_t> pick(const std::string& stamp, const std::set<std::int64_t>& taken = {}) {
        // Strictly older: after a last stamp ending in 08:00:05Z, a new one of 08:00:05Z is
        // refused and 08:00:06Z is accepted.
        auto fits = [&](std::int64_t id) {
            const Issue& i = issues.at(id);
            return !i.gone && i.versions.back().updated < stamp && !taken.contains(id);
        };
        std::vector<std::int64_t> fit;
        if (uniform(0, 1) == 0) std::copy_if(_recent.begin(), _recent.end(), std::back_inserter(fit), fits);
        if (fit.empty())
            for (const auto& entry : issues)
                if (fits(entry.first)) fit.push_back(entry.first);
        if (fit.empty()) return std::nullopt;
        return fit[static_cast<std::size_t>(uniform(0, static_cast<int>(fit.size()) - 1))];
    }

    void touched(std::int64_t id) {
        // Taking the id out first keeps it in the list only once, with the latest change last.
        // Past 10 entries, the one changed longest ago drops out.
        std::erase(_recent, id);
        _recent.push_back(id);
        if (_recent.size() > 10) _recent.erase(_recent.begin());
    }

    void new_issue() {
        const Project& p = MONITORED[uniform(0, 3)];
        const int a = uniform(0, 2);
        const std::optional<std::int64_t> assignee = a == 0 ? std::nullopt : std::optional<std::int64_t>(a);
        const Time began = Clock::now();
        const Json issue = add(p, fake::now_text(), assignee, "created");
        _service->update([&](Json& s) { s["spaces"][0]["issues"].push_back(issue); });
        recorded(issue["id"].get<std::int64_t>(), began, "new issue");
    }

    // An assignment always differs from the present one: ME gives way to OTHER, while OTHER or
    // nobody gives way to ME. Otherwise `updated` would move with nothing changed.
    Edit edit_of(Edit::Kind kind, std::int64_t id) {
        const auto& now = issues.at(id).versions.back().assignee;
        return {kind, id, kind == Edit::Assign ? std::optional(now == ME ? OTHER : ME) : std::nullopt};
    }

    void edit_one(Edit::Kind kind, const std::string& stamp, const std::string& what,
                  const std::string& tally) {
        if (const auto id = pick(stamp)) apply({edit_of(kind, *id)}, stamp, what, tally);
    }

    // 3 to 5 issues of any monitored projects changed at the very same `updated`.
    void batch() {
        const std::string stamp =
            uniform(0, 1) == 0
                ? fake::now_text()
                : service_time(std::chrono::system_clock::now() - std::chrono::seconds(uniform(2, 8)));
        std::vector<Edit> edits;
        std::set<std::int64_t> taken;
        for (int n = uniform(3, 5); n > 0; --n) {
            // The record changes only in apply(), so without `taken` the same issue could be drawn
            // twice. Too few fitting issues make the batch smaller than 3, or empty.
            const auto id = pick(stamp, taken);
            if (!id) break;
            taken.insert(*id);
            edits.push_back(edit_of(uniform(0, 1) == 0 ? Edit::Status : Edit::Assign, *id));
        }
        if (!edits.empty())
            apply(edits, stamp, "one of " + std::to_string(edits.size()) + " at one updated",
                  "several at one updated");
    }

    void apply(const std::vector<Edit>& edits, const std::string& stamp, const std::string& what,
               const std::string& tally) {
        // The service gets the change somewhere between this reading and `at`, and every edit of
        // the call is given the same pair.
        const Time began = Clock::now();
        _service->update([&](Json& s) {
            for (Json& issue : s["spaces"][0]["issues"])
                for (const Edit& e : edits) {
                    if (issue["id"].get<std::int64_t>() != e.id) continue;
                    issue["updated"] = stamp;
                    issue["updatedUser"] = user(OTHER);
                    if (e.kind == Edit::Status) {
                        // Goes round the four statuses, so each edit is a real change: 1 becomes
                        // 2, and 4 becomes 4 % 4 + 1 = 1.
                        const int next = issue["status"]["id"].get<int>() % 4 + 1;
                        static const char* const names[] = {"未対応", "処理中", "処理済み", "完了"};
                        issue["status"] = {{"id", next}, {"name", names[next - 1]}};
                    }
                    if (e.kind == Edit::Assign) issue["assignee"] = user(e.assignee);
                    if (e.kind == Edit::Move) issue["projectId"] = OUTSIDE.id;
                }
        });
        const Time at = Clock::now();
        for (const Edit& e : edits) {
            Issue& issue = issues.at(e.id);
            // Starts from the last state, so that what this change does not touch carries over. A
            // comment belongs to the one change that made it, hence the two resets below.
            Version v = issue.versions.back();
            v.updated = stamp;
            v.began = began;
            v.at = at;
            v.comment.reset();
            v.notifies_me = false;
            v.what = what;
            if (e.kind == Edit::Assign) v.assignee = e.assignee;
            if (e.kind == Edit::Move) {
                v.project = OUTSIDE.id;
                issue.gone = began;
            }
            issue.versions.push_back(v);
            touched(e.id);
        }
        ++made[tally];
    }

    void comment(bool notify) {
        // The service stamps the comment itself, so the present time serves only to find an issue
        // last changed in an earlier second; `created` becomes the version's `updated`.
        const auto id = pick(fake::now_text());
        if (!id) return;
        Issue& issue = issues.at(*id);
        const Time began = Clock::now();
        const Json c =
            _service->add_comment(SPACE, issue.key, notify ? "ご確認ください" : "メモです",
                                  notify ? std::vector<std::int64_t>{ME} : std::vector<std::int64_t>{});
        Version v = issue.versions.back();
        v.updated = c["created"].get<std::string>();
        v.began = began;
        v.at = Clock::now();
        v.comment = c["id"].get<std::int64_t>();
        v.notifies_me = notify;
        v.what = notify ? "comment " + std::to_string(*v.comment) + " notifying me"
                        : "comment " + std::to_string(*v.comment);
        issue.versions.push_back(v);
        touched(*id);
        ++made[notify ? "comment notifying me" : "comment not notifying me"];
    }

    void remove() {
        // As text, "9" sorts after a stamp that starts with 2, so the age test holds nothing back.
        const auto id = pick("9"); // any issue still there
        if (!id) return;
        const Time began = Clock::now();
        _service->update([&](Json& s) {
            Json& list = s["spaces"][0]["issues"];
            for (auto it = list.begin(); it != list.end(); ++it)
                if ((*it)["id"].get<std::int64_t>() == *id) {
                    list.erase(it);
                    // Erasing invalidates `it`, so the loop has to end here.
                    break;
                }
        });
        issues.at(*id).gone = began;
        ++made["deleted"];
    }

    void recorded(std::int64_t id, Time began, const std::string& kind) {
        // add() has already pushed this version with provisional times; they are set again now
        // that the service holds the issue.
        Version& v = issues.at(id).versions.back();
        v.began = began;
        v.at = Clock::now();
        touched(id);
        ++made[kind];
    }

    std::mt19937 _rng;
    fake::FakeBacklog* _service = nullptr;
    std::int64_t _next_id = 1000;
    std::map<std::string, int> _numbers;
    std::vector<std::int64_t> _recent;
};

} // namespace kanvio::bench::soak
