#pragma once
// An HTTPS stand-in for the service on 127.0.0.1, for tests and demos.
//
// It serves real TLS with a CA of its own, made at start and written as a PEM file, and a
// server certificate for "*.{primary domain}", "*.{secondary domain}" and the version
// host. Clients reach it through the client's transport seam (every host mapped to
// connect_to(), ca_file() trusted), so host names and their TLS checks stay the real ones;
// the fake tells spaces apart by the Host header, "{space}.{domain}".
//
// Routes (GET): /api/v2/users/myself, /api/v2/projects, /api/v2/issues (projectId[], sort,
// order, count 1..100 default 20, offset), /api/v2/issues/{idOrKey},
// /api/v2/issues/{idOrKey}/comments (minId, maxId, count, order), /api/v2/space/activities
// (minId, maxId, count, order, activityTypeId[]; filled by update() and add_comment() as the
// issues change: see activities.hpp), and on the version host
// /wp-json/kanvio/v1/app-version. A wrong or missing apiKey gets 401, a key of another
// space 403, an unknown host, space or issue 404, all with the service's error body.
//
// Scenario (also the file `fake-backlog --scenario` reads):
//   { "version": "0.2.0",                      // null or absent: no "version" member
//     "spaces": [ { "space": "acme", "domain": "backlog.jp",   // domain: primary if absent
//       "users":    [ { "id": 1, "name": "Taro", "apiKey": "KEY" } ],
//       "projects": [ { "id": 10, "projectKey": "PROJ", "name": "..." } ],
//       "issues":   [ { "id": 100, "projectId": 10, "issueKey": "PROJ-1", "summary": "...",
//                       "updated": "2026-12-16T08:00:00Z", "issueType": {..}, "status": {..},
//                       "updatedUser": {..}, "assignee": {..},
//                       "comments": [ { "id": 5, "created": "...", "content": "...",
//                                       "notifications": [ { "user": { "id": 1 } } ] } ] } ] } ] }
// "apiKey" of users and "comments" of issues are the fake's own: never served. Issue and
// comment times may be written "now" or "now-90m" (s, m, h, d); they are fixed at load.
//
// Every reply carries a Date header from the fake's clock (set_clock_offset moves it away
// from the machine's). The failure states of the service can be switched on while it runs,
// by the methods below or, for the executable, by lines of the control language
// (apply_command; `fake-backlog --control FILE` reads lines written to FILE):
//   ok                              every failure state below off, the clock back in step
//   refuse-key SPACE [AFTER]        from the request AFTER+1 to SPACE on (default: the next),
//                                   every key is refused: 401 with the service's error body
//   remove-project SPACE KEY        the project's issue list answers 404 ("No project."),
//                                   /projects leaves it out
//   unavailable SPACE|* SECONDS     503 for every request to SPACE (* every host) for a while
//   offline | online                close the port (connections refused) / open it again
//   rate-limit SPACE BUDGET [WINDOW_SECONDS]
//                                   BUDGET requests per window (60 s) to SPACE for each kind
//                                   of request, counted apart as the service does (issue
//                                   lists are searches, the rest reads); X-RateLimit-Limit,
//                                   -Remaining and -Reset of the request's kind on each reply,
//                                   429 with the service's error body beyond it. BUDGET 0 ends it.
//   clock SECONDS                   the fake's clock SECONDS ahead of the machine's (- behind)
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kanvio::fake {

using Json = nlohmann::ordered_json;

struct Options {
    std::string primary_domain = "backlog.jp";
    std::string secondary_domain = "backlog.com";
    std::string version_host = "kanvio.example.invalid";
    // Every live_interval_ms a random issue is updated and gets a comment (and the feed an
    // activity), some of which notify user 1.
    bool live = false;
    int live_interval_ms = 4000;
    int port = 0;       // 0: any free port
    std::string ca_out; // where to write the CA as PEM; empty: a temporary folder
};

// Misbehaviour for the requests whose path starts with a prefix. Effects combine in this
// order: delay, then the first of redirect, status, not_json, json_body; else the normal answer,
// shaped by drop, stall_mid_body, trickle_ms or body_bytes.
struct Fault {
    int status = 0;              // answer this status with the service's error body
    int delay_ms = 0;            // wait this long before sending anything
    bool not_json = false;       // answer 200 with an HTML page
    bool drop = false;           // send the headers, then close the connection
    bool stall_mid_body = false; // send half the body, then nothing more until stop
    int times = -1;              // how many requests it serves; -1: until cleared
    std::string redirect_to{};   // answer 302 with this Location
    int trickle_ms = 0;          // send the body in 4 pieces, pausing this long before each
    std::size_t body_bytes = 0;  // pad the JSON body with spaces to this size, sent chunked
    std::string json_body{};     // answer 200 with exactly these bytes, typed as JSON
    // extra header fields of the answer (the rate-limit ones, Retry-After, a Date)
    std::vector<std::pair<std::string, std::string>> headers{};
};

// A budget of requests per window; a window opens with the first request after the last
// one closed, and X-RateLimit-Reset names its end (epoch seconds on the fake's clock).
struct RateLimitMode {
    int budget = 0;
    std::chrono::seconds window{60};
};

struct RequestLog {
    std::string host;  // as the Host header gave it, without port
    std::string path;  // raw, as received (still percent-encoded)
    std::string query; // raw query string as received, without '?'
    int remote_port = 0;
    std::chrono::steady_clock::time_point at{}; // when the request arrived
};

class FakeBacklog {
public:
    explicit FakeBacklog(Json scenario, Options options = {});
    ~FakeBacklog(); // stops
    FakeBacklog(const FakeBacklog&) = delete;
    FakeBacklog& operator=(const FakeBacklog&) = delete;

    // Binds 127.0.0.1 and serves on threads of its own until stop(). Throws when the
    // port cannot be bound.
    void start();
    // Ends waits and stalls, closes the listener and joins every thread. Idempotent.
    void stop();

    int port() const;
    std::string ca_file() const;
    std::string connect_to() const; // "127.0.0.1:PORT"

    // Changes the state at run time, under the fake's lock. New issues, new comments and
    // other changes of an issue's `updated` each add an activity to the space's feed.
    void update(const std::function<void(Json& scenario)>& change);
    Json scenario() const;
    // Adds a comment to an issue (next id, created now), sets the issue's `updated` to
    // now and returns the comment. Throws std::out_of_range for an unknown space or issue.
    Json add_comment(const std::string& space, const std::string& issue_key, const std::string& content,
                     const std::vector<std::int64_t>& notify_user_ids = {});

    // The most recently set fault that matches a request wins. The host filter, when not
    // empty, must equal the request's host ("acme.backlog.com").
    void set_fault(const std::string& path_prefix, Fault fault);
    void set_fault(const std::string& host, const std::string& path_prefix, Fault fault);
    void clear_faults();

    // The failure states (see the control language above).
    void refuse_key(const std::string& space, int after_requests = 0);
    void remove_project(const std::string& space, const std::string& project_key);
    void set_unavailable(const std::string& space, std::chrono::milliseconds for_how_long); // "*": all
    void set_rate_limit(const std::string& space, std::optional<RateLimitMode> mode);
    // False: the port is closed and connections are refused; true: it listens again.
    void set_listening(bool listening);
    void set_clock_offset(std::chrono::seconds offset);
    // Turns every failure state off and the clock back in step.
    void reset_states();
    // One line of the control language; the error text, or empty when applied.
    std::string apply_command(const std::string& line);
    // The fake's clock: the machine's moved by the clock offset.
    std::chrono::system_clock::time_point now() const;

    // Counters since start or the last reset_counters().
    int connections() const; // distinct client connections that sent a request
    int handshakes() const;  // TLS handshakes completed
    std::vector<RequestLog> requests() const;
    void reset_counters();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// The service's UTC time form, "2026-12-16T08:00:00Z", for now.
std::string now_text();

} // namespace kanvio::fake
