#include "fake_backlog/fake_backlog.hpp"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "fake_backlog/activities.hpp"
#include "fake_backlog/service_routes.hpp"
#include "fake_backlog/tls_identity.hpp"

namespace kanvio::fake {
namespace {

using namespace std::chrono_literals;

// Idle keep-alive connections hold a thread each; leave room for the tests' concurrency.
constexpr std::size_t SERVER_THREADS = 32;
// httplib closes a connection after 5 requests by default; the service does not.
constexpr std::size_t KEEP_ALIVE_REQUESTS = 100000;
constexpr const char* JSON_TYPE = "application/json";

// Cuts the port and lowers the case, so "ACME.backlog.jp:8443" compares equal to
// "acme.backlog.jp". A last colon with a "]" after it lies inside an IPv6 literal: "[::1]" stays
// whole, "[::1]:8443" loses its port.
std::string host_of(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

// Splitting comes before decoding, so an encoded slash (%2F) stays inside its segment. The leading
// slash gives an empty first element: "/api/v2" becomes "", "api", "v2". A "+" is left as it is.
std::vector<std::string> split_path(const std::string& raw) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = raw.find('/', start);
        out.push_back(httplib::detail::decode_url(raw.substr(start, slash - start), false));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// OpenSSL hands out a new slot number per call; the static keeps one for the whole process, and
// its initialisation is thread-safe.
int ctx_index() {
    static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return i;
}
int ssl_index() {
    static const int i = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return i;
}

// Backlog's error code for a spent request limit.
constexpr int TOO_MANY_REQUESTS = 13;
constexpr int AUTHENTICATION = 11;
constexpr int INTERNAL = 1;

std::int64_t epoch_seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// IMF-fixdate, as the service's Date header: "Wed, 16 Dec 2026 08:00:00 GMT".
std::string http_date(std::chrono::system_clock::time_point t) {
    // Fixed English names, because strftime's %a and %b would follow the locale.
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday], tm.tm_mday,
                  MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The form stored in the scenario for comment and issue times, such as "2026-12-16T08:00:00Z";
// whole seconds only.
std::string utc_text(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

const char* const LIVE_TEXTS[] = {
    "確認しました。対応を進めます。",           "レビューお願いします。",     "再現手順を追記しました。",
    "修正をデプロイしました。ご確認ください。", "ステータスを更新しました。",
};

} // namespace

// `mutex` covers scenario, faults, log, peers, states, clock_offset and stopping. It is not
// recursive: states_reply(), take_fault() and fake_now() expect the caller to hold it, while
// pause(), pause_until_stop() and add_comment() lock it themselves and would deadlock if it were
// held.
struct FakeBacklog::Impl {
    Options options;
    TlsIdentity identity;
    std::filesystem::path temp_dir;
    std::string ca_path;

    mutable std::mutex mutex;
    // Signalled once `stopping` is set, to end every pause early.
    std::condition_variable wake;
    bool stopping = false;
    Json scenario;
    std::vector<std::tuple<std::string, std::string, Fault>> faults; // host, prefix, fault
    std::vector<RequestLog> log;
    // Remote address and port of each client that sent a request. Being a set, it counts a
    // keep-alive connection once, however many requests it carries.
    std::set<std::pair<std::string, int>> peers;
    // Atomic because the TLS callback raises it without taking `mutex`.
    std::atomic<int> handshakes{0};

    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    // Set when the accept loop has returned, so that open_server() doesn't wait forever for a loop
    // that ended at once.
    std::atomic<bool> listener_done{false};
    std::thread live;
    // 0 until the first opening; kept after closing, so that a reopened server gets the same port.
    int port = 0;
    // Opening and closing the port (start, stop, set_listening) one at a time.
    std::mutex server_mutex;
    // Never cleared again, not even by stop(): an object can be started only once.
    bool started = false;

    // The failure states, per space ("*" for every host); under `mutex`.
    struct SpaceState {
        // The number of requests still let through: 0 refuses the first one, 2 refuses from the
        // third on.
        int refuse_after = -1; // off
        int seen = 0;          // requests since refuse-key
        // On the steady clock, so that moving the fake's clock neither ends nor prolongs an
        // outage.
        std::optional<std::chrono::steady_clock::time_point> unavailable_until;
        std::optional<RateLimitMode> rate;
        // One window per kind of request, as the service counts them ("search", "read").
        struct Window {
            // In epoch seconds of the fake's clock, offset included.
            std::int64_t start = 0;
            int used = 0;
        };
        std::map<std::string, Window> windows;
    };
    std::map<std::string, SpaceState> states;
    std::chrono::seconds clock_offset{0};

    // Reads clock_offset, so `mutex` must be held.
    std::chrono::system_clock::time_point fake_now() const {
        return std::chrono::system_clock::now() + clock_offset;
    }

    // The space key of a service host ("acme" of "acme.backlog.jp"); empty for other hosts.
    std::string space_of(const std::string& host) const {
        for (const std::string& domain : {options.primary_domain, options.secondary_domain}) {
            // The dot in the suffix keeps a host like "notbacklog.jp" from matching, and the
            // strict size test demands at least one character before it. Deeper names keep all
            // their labels: "a.b.backlog.jp" gives "a.b".
            const std::string suffix = "." + domain;
            if (host.size() > suffix.size() &&
                host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
                return host.substr(0, host.size() - suffix.size());
        }
        return {};
    }

    // What the failure states make of a request to `space`, under `mutex`: the rate-limit
    // headers go on the reply whatever it is; a status when a state answers in its place.
    std::optional<Reply> states_reply(const std::string& space, const std::string& path,
                                      httplib::Response& res) {
        // Hosts outside the two domains have no space and so meet none of the failure states.
        if (space.empty()) return std::nullopt;
        const auto steady = std::chrono::steady_clock::now();
        // A spent limit is only noted here, not returned, because an outage found below takes
        // precedence. The order of answers is 503, 429, 401.
        std::optional<Reply> out;
        if (auto it = states.find(space);
            it != states.end() && it->second.rate && it->second.rate->budget > 0) {
            SpaceState& st = it->second;
            // The issue list is a search; everything the fake serves besides is a read.
            const bool search = path == "/api/v2/issues" || path == "/api/v2/issues/count";
            SpaceState::Window& w = st.windows[search ? "search" : "read"];
            // A window opens with the first request after the last one closed.
            const std::int64_t len = std::max<std::int64_t>(1, st.rate->window.count());
            const std::int64_t now_s = epoch_seconds(fake_now());
            // With budget 2 and a window of 60, a request at second 1000 opens the window. A third
            // at 1030 makes `used` 3 and gets 429 with Remaining 0 and Reset 1060; one at 1060
            // opens the next window.
            if (now_s >= w.start + len) {
                w.start = now_s;
                w.used = 0;
            }
            // Counted before the test, and for refused requests too, hence the max(0, ...) on the
            // remaining number.
            ++w.used;
            res.set_header("X-RateLimit-Limit", std::to_string(st.rate->budget));
            res.set_header("X-RateLimit-Remaining", std::to_string(std::max(0, st.rate->budget - w.used)));
            res.set_header("X-RateLimit-Reset", std::to_string(w.start + len));
            if (w.used > st.rate->budget)
                out = Reply{429, service_error("Too Many Requests.", TOO_MANY_REQUESTS)};
        }
        // An outage of either entry is enough. Returning here also leaves `seen` alone, so
        // requests during an outage don't use up what refuse-key lets through.
        for (const std::string& key : {std::string("*"), space}) {
            auto it = states.find(key);
            if (it != states.end() && it->second.unavailable_until && steady < *it->second.unavailable_until)
                return Reply{503, service_error("Service Unavailable.", INTERNAL)};
        }
        if (out) return out;
        // Only requests that got past the outage and the rate limit are counted. With refuse_after
        // 2, `seen` goes 1, 2, 3 and the third request gets the 401.
        if (auto it = states.find(space); it != states.end() && it->second.refuse_after >= 0) {
            if (++it->second.seen > it->second.refuse_after)
                return Reply{401, service_error("Authentication failure.", AUTHENTICATION)};
        }
        return std::nullopt;
    }

    // Builds a new server for each opening. The caller holds server_mutex; TLS or bind trouble is
    // thrown as runtime_error.
    void open_server() {
        server = std::make_unique<httplib::SSLServer>(identity.cert.get(), identity.key.get());
        if (!server->is_valid()) throw std::runtime_error("fake service: TLS set-up failed");
        SSL_CTX* ctx = server->ssl_context();
        // The info callback is a plain function that receives just the SSL object; this slot on
        // its context leads it back to the Impl.
        SSL_CTX_set_ex_data(ctx, ctx_index(), this);
        SSL_CTX_set_info_callback(ctx, &Impl::on_tls_info);
        // httplib takes ownership of the pool.
        server->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
        server->set_tcp_nodelay(true);
        server->set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        // Turns an exception out of handle(), for example from route(), into a 500 with a JSON
        // body like the other errors.
        server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
                res.status = 500;
                res.set_content(service_error("Internal error.", 1).dump(), JSON_TYPE);
            });
        // A port already used wins over the configured one. If both are 0, the system picks a free
        // port, which is then remembered.
        const int wanted = port != 0 ? port : options.port;
        if (wanted != 0) {
            if (!server->bind_to_port("127.0.0.1", wanted))
                throw std::runtime_error("fake service: cannot bind port " + std::to_string(wanted));
            port = wanted;
        } else {
            port = server->bind_to_any_port("127.0.0.1");
            if (port <= 0) throw std::runtime_error("fake service: cannot bind a port");
        }
        // Must be reset before the thread starts: the previous listener left it true, and the wait
        // below would end before the new accept loop runs.
        listener_done = false;
        listener = std::thread([this] {
            server->listen_after_bind();
            listener_done = true;
        });
        // stop() only works once the accept loop runs.
        while (!server->is_running() && !listener_done)
            std::this_thread::sleep_for(1ms);
    }

    // The join must come before the reset, as the listener thread still uses the server until
    // listen_after_bind() returns. That return waits for running handlers, which may need `mutex`,
    // so don't hold it here. With nothing open, the call does nothing.
    void close_server() {
        if (server) server->stop();
        if (listener.joinable()) listener.join();
        server.reset();
    }

    // False when the fake is stopping: the caller gives up.
    bool pause(std::chrono::milliseconds d) {
        // wait_for gives up the mutex while it waits, so a delayed request doesn't hold back the
        // others. Its result is the predicate's value: false after the full time, true on stop,
        // and the negation turns that round.
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, d, [this] { return stopping; });
    }
    void pause_until_stop() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping; });
    }

    static void on_tls_info(const SSL* ssl, int where, int) {
        if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
        // TLS 1.3 may report a handshake done again after its tickets: count each once.
        if (SSL_get_ex_data(ssl, ssl_index()) != nullptr) return;
        SSL* counted = const_cast<SSL*>(ssl);
        // Just a mark that this connection has been counted; any non-null pointer would do.
        SSL_set_ex_data(counted, ssl_index(), counted);
        if (auto* self = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ctx_index())))
            ++self->handshakes;
    }

    // Searches from the newest fault to the oldest, so a later one overrides an earlier one for
    // the same path. An empty host matches every host, and the prefix is compared with the raw
    // path, before percent-decoding. The caller holds `mutex`.
    std::optional<Fault> take_fault(const std::string& host, const std::string& path) {
        for (auto it = faults.rbegin(); it != faults.rend(); ++it) {
            auto& [h, prefix, fault] = *it;
            if ((!h.empty() && h != host) || path.rfind(prefix, 0) != 0) continue;
            // Copied first, because `fault` refers into the vector and the erase below would leave
            // it dangling.
            const Fault taken = fault;
            // A reverse iterator's base() points one past its element, so next(it).base() is the
            // element itself. A fault with times 2 is taken twice and then removed; one that
            // starts with times 0 is never counted down and stays until clear_faults().
            if (fault.times > 0 && --fault.times == 0) faults.erase(std::next(it).base());
            return taken;
        }
        return std::nullopt;
    }

    // Runs on several server threads at once. `mutex` is held in two short stretches, for the
    // bookkeeping and for route(), but not during a fault's delay; the answer therefore shows the
    // scenario as it is after the delay.
    void handle(const httplib::Request& req, httplib::Response& res) {
        const std::string host = host_of(req);
        const auto q = req.target.find('?');
        const std::string raw_path = req.target.substr(0, q);
        std::optional<Fault> fault;
        std::optional<Reply> state;
        {
            std::lock_guard lock(mutex);
            log.push_back({host, raw_path, q == std::string::npos ? "" : req.target.substr(q + 1),
                           req.remote_port, std::chrono::steady_clock::now()});
            peers.emplace(req.remote_addr, req.remote_port);
            res.set_header("Date", http_date(fake_now()));
            state = states_reply(space_of(host), raw_path, res);
            // Asked only when no state answers, so that such a request doesn't use up one of the
            // fault's times.
            if (!state) fault = take_fault(host, raw_path);
        }
        if (state) {
            res.status = state->status;
            res.set_content(state->body.dump(), JSON_TYPE);
            return;
        }
        // A false pause means stop() is under way; the handler must return quickly, since the
        // server's closing waits for it.
        if (fault && fault->delay_ms > 0 && !pause(std::chrono::milliseconds(fault->delay_ms))) {
            res.status = 503;
            return;
        }
        // Placed ahead of the branches below so that the fault's headers go out with each kind of
        // answer, redirects and error statuses included.
        if (fault) {
            for (const auto& [name, value] : fault->headers) {
                res.headers.erase(name); // the fault's own Date replaces the fake's
                res.set_header(name, value);
            }
        }
        if (fault && !fault->redirect_to.empty()) {
            res.set_redirect(fault->redirect_to, 302);
            return;
        }
        if (fault && fault->status != 0) {
            res.status = fault->status;
            res.set_content(service_error("Injected failure.", 1).dump(), JSON_TYPE);
            return;
        }
        if (fault && fault->not_json) {
            res.set_content("<html><body><h1>Service Unavailable</h1></body></html>", "text/html");
            return;
        }
        if (fault && !fault->json_body.empty()) {
            res.set_content(fault->json_body, JSON_TYPE);
            return;
        }
        Reply reply;
        {
            // Locked again because route() works on the shared scenario. The reply owns its JSON,
            // so the dump can happen outside the lock.
            std::lock_guard lock(mutex);
            reply = route(scenario, options, Incoming{host, split_path(raw_path), req.params});
        }
        res.status = reply.status;
        // Shared, because httplib calls the content providers after handle() has returned; their
        // captured copies keep the text alive.
        auto body = std::make_shared<const std::string>(reply.body.dump());
        if (!fault)
            res.set_content(*body, JSON_TYPE);
        else
            shape(*fault, body, res);
    }

    // The normal answer, sent the way the fault says.
    void shape(const Fault& f, const std::shared_ptr<const std::string>& body, httplib::Response& res) {
        const std::size_t size = body->size();
        if (f.drop) {
            // The headers announce the full length, then the provider fails at its first call, so
            // the client sees the connection end without a body.
            res.set_content_provider(size, JSON_TYPE,
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        } else if (f.stall_mid_body) {
            res.set_content_provider(size, JSON_TYPE,
                                     [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         const std::size_t half = body->size() / 2;
                                         // httplib calls again with the offset moved on by what
                                         // was written. For 1000 bytes the first call sends 500;
                                         // the second, at offset 500, holds its server thread
                                         // until stop().
                                         if (offset < half) return sink.write(body->data(), half);
                                         pause_until_stop();
                                         return false;
                                     });
        } else if (f.trickle_ms > 0) {
            const auto gap = std::chrono::milliseconds(f.trickle_ms);
            res.set_content_provider(
                size, JSON_TYPE,
                [this, body, gap](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
                    // Rounded up, so that at most four pieces cover the body: 10 bytes go out as
                    // 3, 3, 3 and 1, with a gap before each.
                    const std::size_t piece = (body->size() + 3) / 4;
                    return pause(gap) && sink.write(body->data() + offset, std::min(piece, left));
                });
        } else if (f.body_bytes > size) {
            // The body is followed by spaces, which JSON allows after a value, so the answer still
            // parses. For a body of 300 and a total of 100000, the writes are 300, 65536 and 34164
            // bytes, and the call at offset 100000 ends the chunks.
            const std::size_t total = f.body_bytes;
            res.set_chunked_content_provider(
                JSON_TYPE, [body, total](std::size_t offset, httplib::DataSink& sink) {
                    static const std::string spaces(std::size_t{64} * 1024, ' ');
                    if (offset < body->size())
                        return sink.write(body->data() + offset, body->size() - offset);
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    return sink.write(spaces.data(), std::min(spaces.size(), total - offset));
                });
        } else {
            // Reached by faults that only delay or set headers, and when body_bytes is no larger
            // than the body.
            res.set_content(*body, JSON_TYPE);
        }
    }

    // The pause serves as both timer and exit: it returns false as soon as stop() signals, so the
    // join there needn't wait out an interval.
    void live_loop() {
        std::mt19937 rng(std::random_device{}());
        while (pause(std::chrono::milliseconds(options.live_interval_ms))) {
            std::vector<std::pair<std::string, std::string>> issues;
            {
                // Only the keys are copied, and the lock ends with this block, because
                // add_comment() takes the same mutex.
                std::lock_guard lock(mutex);
                for (const auto& s : scenario.value("spaces", Json::array()))
                    for (const auto& i : s.value("issues", Json::array()))
                        issues.emplace_back(s.value("space", ""), i.value("issueKey", ""));
            }
            if (issues.empty()) continue;
            const auto& [space, key] =
                issues[std::uniform_int_distribution<std::size_t>(0, issues.size() - 1)(rng)];
            const char* text =
                LIVE_TEXTS[std::uniform_int_distribution<std::size_t>(0, std::size(LIVE_TEXTS) - 1)(rng)];
            // One comment in three, on average, notifies user 1.
            const bool notify = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
            add_comment(space, key, text,
                        notify ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});
        }
    }

    // Adds the comment to the scenario and returns a copy. An unknown space or issue throws
    // out_of_range before anything has been changed.
    Json add_comment(const std::string& space_key, const std::string& issue_key, const std::string& content,
                     const std::vector<std::int64_t>& notify) {
        std::lock_guard lock(mutex);
        Json* space = nullptr;
        // Comment ids are unique across all spaces, so the loop goes on after finding the space.
        // If the highest id anywhere is 41, the new one is 42; without comments it is 1.
        std::int64_t next_id = 1;
        for (auto& s : scenario.at("spaces")) {
            if (s.value("space", "") == space_key) space = &s;
            for (const auto& i : s.value("issues", Json::array()))
                for (const auto& c : i.value("comments", Json::array()))
                    next_id = std::max(next_id, c.value("id", std::int64_t{0}) + 1);
        }
        if (space == nullptr) throw std::out_of_range("no space " + space_key);
        Json* issue = nullptr;
        for (auto& i : space->at("issues"))
            if (i.value("issueKey", "") == issue_key) issue = &i;
        if (issue == nullptr) throw std::out_of_range("no issue " + issue_key);

        // Written by a colleague: the space's last user, which the scenarios list after user 1.
        const Json users = space->value("users", Json::array());
        Json author = users.empty() ? Json{{"id", 0}, {"name", "Someone"}} : users.back();
        author.erase("apiKey");
        Json notifications = Json::array();
        for (const auto id : notify) {
            // An id missing from the space's users keeps this bare form, without a name.
            Json user{{"id", id}};
            for (const auto& u : users)
                if (u.value("id", std::int64_t{-1}) == id)
                    user = Json{{"id", id}, {"name", u.value("name", "")}};
            // Notification ids derive from the comment's: comment 42 gets 420, then 421.
            notifications.push_back(
                Json{{"id", next_id * 10 + static_cast<std::int64_t>(notifications.size())},
                     {"alreadyRead", false},
                     {"reason", 2},
                     {"user", user},
                     {"resourceAlreadyRead", false}});
        }
        const std::string now = utc_text(fake_now());
        Json comment{{"id", next_id},
                     {"content", content},
                     {"changeLog", Json::array()},
                     {"createdUser", author},
                     {"created", now},
                     {"updated", now},
                     {"stars", Json::array()},
                     {"notifications", notifications}};
        (*issue)["comments"].push_back(comment);
        (*issue)["updated"] = now;
        (*issue)["updatedUser"] = author;
        // Comes last, so that the activity is made from the issue with its new `updated` time and
        // user.
        record_activity(scenario, *space, ACTIVITY_COMMENT_ADDED, *issue, &comment, author, now);
        return comment;
    }
};

// Prepares everything except the port, which start() opens, so ca_file() can be used before then.
// Failing to make the temporary directory throws.
FakeBacklog::FakeBacklog(Json scenario, Options options) : _impl(std::make_unique<Impl>()) {
    Impl& m = *_impl;
    m.options = std::move(options);
    expand_relative_times(scenario);
    m.scenario = std::move(scenario);
    const Options& o = m.options;
    // The bare domains are listed beside the wildcards because "*.domain" doesn't match the domain
    // itself.
    m.identity = make_tls_identity({"*." + o.primary_domain, o.primary_domain, "*." + o.secondary_domain,
                                    o.secondary_domain, o.version_host, "localhost"});
    if (o.ca_out.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kanvio-fake-XXXXXX").string();
        // mkdtemp replaces the X's inside the string and creates the directory. temp_dir stays
        // empty when the caller chose the path, which tells the destructor to delete nothing.
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("fake service: mkdtemp failed");
        m.temp_dir = tmpl;
        m.ca_path = (m.temp_dir / "ca.pem").string();
    } else {
        m.ca_path = o.ca_out;
    }
    write_pem(*m.identity.ca, m.ca_path);
}

FakeBacklog::~FakeBacklog() {
    // The threads use the Impl and must be joined before it goes.
    stop();
    if (!_impl->temp_dir.empty()) {
        // With an error_code, a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code ec;
        std::filesystem::remove_all(_impl->temp_dir, ec);
    }
}

void FakeBacklog::start() {
    Impl& m = *_impl;
    std::lock_guard lock(m.server_mutex);
    if (m.started) throw std::logic_error("fake service: started twice");
    m.started = true;
    m.open_server();
    if (m.options.live) m.live = std::thread([&m] { m.live_loop(); });
}

// May be called repeatedly: a second call finds no server and no thread to join. It is final, as
// `stopping` stays set.
void FakeBacklog::stop() {
    Impl& m = *_impl;
    {
        std::lock_guard lock(m.mutex);
        // Must be set and signalled before the server is closed. A handler in pause_until_stop()
        // would otherwise never return, and close_server() would wait for it forever.
        m.stopping = true;
    }
    m.wake.notify_all();
    {
        std::lock_guard lock(m.server_mutex);
        m.close_server();
    }
    if (m.live.joinable()) m.live.join();
}

void FakeBacklog::set_listening(bool listening) {
    Impl& m = *_impl;
    std::lock_guard lock(m.server_mutex);
    if (!m.started) throw std::logic_error("fake service: not started");
    {
        std::lock_guard state_lock(m.mutex);
        // Keeps the port from being opened again after stop() has begun. The inner lock ends here,
        // before close_server() waits for handlers that need it.
        if (m.stopping) return;
    }
    // Asking for the state it is already in changes nothing.
    if (!listening)
        m.close_server();
    else if (!m.server)
        m.open_server(); // the same port: clients configured for it reach it again
}

// Counting starts afresh with each call, and a negative number is taken as 0.
void FakeBacklog::refuse_key(const std::string& space, int after_requests) {
    std::lock_guard lock(_impl->mutex);
    auto& st = _impl->states[space];
    st.refuse_after = std::max(0, after_requests);
    st.seen = 0;
}

// The project stays in the scenario; only its id is added to the space's "removedProjectIds",
// which reset_states() erases again. An unknown space or project throws out_of_range.
void FakeBacklog::remove_project(const std::string& space, const std::string& project_key) {
    std::lock_guard lock(_impl->mutex);
    for (auto& s : _impl->scenario.at("spaces")) {
        if (s.value("space", "") != space) continue;
        for (const auto& p : s.value("projects", Json::array())) {
            if (p.value("projectKey", "") != project_key) continue;
            if (!s.contains("removedProjectIds")) s["removedProjectIds"] = Json::array();
            s["removedProjectIds"].push_back(p.value("id", std::int64_t{-1}));
            return;
        }
    }
    throw std::out_of_range("no project " + project_key + " in " + space);
}

// Replaces an earlier outage, so a duration of 0 ends it at once.
void FakeBacklog::set_unavailable(const std::string& space, std::chrono::milliseconds for_how_long) {
    std::lock_guard lock(_impl->mutex);
    _impl->states[space].unavailable_until = std::chrono::steady_clock::now() + for_how_long;
}

void FakeBacklog::set_rate_limit(const std::string& space, std::optional<RateLimitMode> mode) {
    std::lock_guard lock(_impl->mutex);
    auto& st = _impl->states[space];
    // A budget of 0 or less means no limit, the same as nullopt.
    st.rate = mode && mode->budget > 0 ? mode : std::nullopt;
    // A new limit starts with unused windows, even if the old one was spent.
    st.windows.clear();
}

// Absolute, not added to the previous offset. Rate-limit windows follow this clock, so moving it
// past a window's end opens a new one with the next request.
void FakeBacklog::set_clock_offset(std::chrono::seconds offset) {
    std::lock_guard lock(_impl->mutex);
    _impl->clock_offset = offset;
}

std::chrono::system_clock::time_point FakeBacklog::now() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->fake_now();
}

// Clears the failure states, clock offset and removed projects, and reopens the port. Injected
// faults, the counters and added comments remain.
void FakeBacklog::reset_states() {
    {
        std::lock_guard lock(_impl->mutex);
        _impl->states.clear();
        _impl->clock_offset = std::chrono::seconds(0);
        for (auto& s : _impl->scenario.at("spaces"))
            s.erase("removedProjectIds");
    }
    // Outside the block above because set_listening() locks `mutex` itself, after server_mutex. It
    // throws if the fake was never started.
    set_listening(true);
}

int FakeBacklog::port() const {
    return _impl->port;
}
std::string FakeBacklog::ca_file() const {
    return _impl->ca_path;
}
std::string FakeBacklog::connect_to() const {
    return "127.0.0.1:" + std::to_string(_impl->port);
}

// `change` runs with the mutex held, so it must work on the Json it is given and not call the
// fake's locking methods, which would deadlock. The marks are taken first, since the feed entries
// come from comparing before and after.
void FakeBacklog::update(const std::function<void(Json&)>& change) {
    std::lock_guard lock(_impl->mutex);
    const IssueMarks before = issue_marks(_impl->scenario);
    change(_impl->scenario);
    // The feed tells of it as the service's would.
    record_changes(_impl->scenario, before, utc_text(_impl->fake_now()));
}

// A copy: changing it doesn't affect the fake.
Json FakeBacklog::scenario() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->scenario;
}

Json FakeBacklog::add_comment(const std::string& space, const std::string& issue_key,
                              const std::string& content, const std::vector<std::int64_t>& notify_user_ids) {
    return _impl->add_comment(space, issue_key, content, notify_user_ids);
}

void FakeBacklog::set_fault(const std::string& path_prefix, Fault fault) {
    set_fault("", path_prefix, std::move(fault));
}

// Appended, not replaced: an older fault for the same path applies again once this one is used up.
void FakeBacklog::set_fault(const std::string& host, const std::string& path_prefix, Fault fault) {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.emplace_back(host, path_prefix, std::move(fault));
}

void FakeBacklog::clear_faults() {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.clear();
}

// A connection counts from its first request, so one that only completed the handshake shows in
// handshakes() and not here.
int FakeBacklog::connections() const {
    std::lock_guard lock(_impl->mutex);
    return static_cast<int>(_impl->peers.size());
}

int FakeBacklog::handshakes() const {
    return _impl->handshakes;
}

std::vector<RequestLog> FakeBacklog::requests() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->log;
}

// A connection still open is counted again in connections() with its next request, but not in
// handshakes(), because its mark stays on the TLS object.
void FakeBacklog::reset_counters() {
    std::lock_guard lock(_impl->mutex);
    _impl->log.clear();
    _impl->peers.clear();
    _impl->handshakes = 0;
}

} // namespace kanvio::fake
