#include "fake_backlog/fake_backlog.hpp"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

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

std::string host_of(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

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

int ctx_index() {
    static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return i;
}
int ssl_index() {
    static const int i = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return i;
}

const char* const LIVE_TEXTS[] = {
    "確認しました。対応を進めます。",           "レビューお願いします。",     "再現手順を追記しました。",
    "修正をデプロイしました。ご確認ください。", "ステータスを更新しました。",
};

} // namespace

struct FakeBacklog::Impl {
    Options options;
    TlsIdentity identity;
    std::filesystem::path temp_dir;
    std::string ca_path;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Json scenario;
    std::vector<std::tuple<std::string, std::string, Fault>> faults; // host, prefix, fault
    std::vector<RequestLog> log;
    std::set<std::pair<std::string, int>> peers;
    std::atomic<int> handshakes{0};

    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    std::atomic<bool> listener_done{false};
    std::thread live;
    int port = 0;

    // False when the fake is stopping: the caller gives up.
    bool pause(std::chrono::milliseconds d) {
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
        SSL_set_ex_data(counted, ssl_index(), counted);
        if (auto* self = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ctx_index())))
            ++self->handshakes;
    }

    std::optional<Fault> take_fault(const std::string& host, const std::string& path) {
        for (auto it = faults.rbegin(); it != faults.rend(); ++it) {
            auto& [h, prefix, fault] = *it;
            if ((!h.empty() && h != host) || path.rfind(prefix, 0) != 0) continue;
            const Fault taken = fault;
            if (fault.times > 0 && --fault.times == 0) faults.erase(std::next(it).base());
            return taken;
        }
        return std::nullopt;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        const std::string host = host_of(req);
        const auto q = req.target.find('?');
        const std::string raw_path = req.target.substr(0, q);
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mutex);
            log.push_back(
                {host, raw_path, q == std::string::npos ? "" : req.target.substr(q + 1), req.remote_port});
            peers.emplace(req.remote_addr, req.remote_port);
            fault = take_fault(host, raw_path);
        }
        if (fault && fault->delay_ms > 0 && !pause(std::chrono::milliseconds(fault->delay_ms))) {
            res.status = 503;
            return;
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
            std::lock_guard lock(mutex);
            reply = route(scenario, options, Incoming{host, split_path(raw_path), req.params});
        }
        res.status = reply.status;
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
            res.set_content_provider(size, JSON_TYPE,
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        } else if (f.stall_mid_body) {
            res.set_content_provider(size, JSON_TYPE,
                                     [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         const std::size_t half = body->size() / 2;
                                         if (offset < half) return sink.write(body->data(), half);
                                         pause_until_stop();
                                         return false;
                                     });
        } else if (f.trickle_ms > 0) {
            const auto gap = std::chrono::milliseconds(f.trickle_ms);
            res.set_content_provider(
                size, JSON_TYPE,
                [this, body, gap](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
                    const std::size_t piece = (body->size() + 3) / 4;
                    return pause(gap) && sink.write(body->data() + offset, std::min(piece, left));
                });
        } else if (f.body_bytes > size) {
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
            res.set_content(*body, JSON_TYPE);
        }
    }

    void live_loop() {
        std::mt19937 rng(std::random_device{}());
        while (pause(std::chrono::milliseconds(options.live_interval_ms))) {
            std::vector<std::pair<std::string, std::string>> issues;
            {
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
            const bool notify = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
            add_comment(space, key, text,
                        notify ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});
        }
    }

    Json add_comment(const std::string& space_key, const std::string& issue_key, const std::string& content,
                     const std::vector<std::int64_t>& notify) {
        std::lock_guard lock(mutex);
        Json* space = nullptr;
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
            Json user{{"id", id}};
            for (const auto& u : users)
                if (u.value("id", std::int64_t{-1}) == id)
                    user = Json{{"id", id}, {"name", u.value("name", "")}};
            notifications.push_back(
                Json{{"id", next_id * 10 + static_cast<std::int64_t>(notifications.size())},
                     {"alreadyRead", false},
                     {"reason", 2},
                     {"user", user},
                     {"resourceAlreadyRead", false}});
        }
        const std::string now = now_text();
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
        return comment;
    }
};

FakeBacklog::FakeBacklog(Json scenario, Options options) : _impl(std::make_unique<Impl>()) {
    Impl& m = *_impl;
    m.options = std::move(options);
    expand_relative_times(scenario);
    m.scenario = std::move(scenario);
    const Options& o = m.options;
    m.identity = make_tls_identity({"*." + o.primary_domain, o.primary_domain, "*." + o.secondary_domain,
                                    o.secondary_domain, o.version_host, "localhost"});
    if (o.ca_out.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kanvio-fake-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("fake service: mkdtemp failed");
        m.temp_dir = tmpl;
        m.ca_path = (m.temp_dir / "ca.pem").string();
    } else {
        m.ca_path = o.ca_out;
    }
    write_pem(*m.identity.ca, m.ca_path);
}

FakeBacklog::~FakeBacklog() {
    stop();
    if (!_impl->temp_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_impl->temp_dir, ec);
    }
}

void FakeBacklog::start() {
    Impl& m = *_impl;
    if (m.server) throw std::logic_error("fake service: started twice");
    m.server = std::make_unique<httplib::SSLServer>(m.identity.cert.get(), m.identity.key.get());
    if (!m.server->is_valid()) throw std::runtime_error("fake service: TLS set-up failed");
    SSL_CTX* ctx = m.server->ssl_context();
    SSL_CTX_set_ex_data(ctx, ctx_index(), &m);
    SSL_CTX_set_info_callback(ctx, &Impl::on_tls_info);
    m.server->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
    m.server->set_tcp_nodelay(true);
    m.server->set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    m.server->Get(".*", [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res); });
    m.server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
            res.status = 500;
            res.set_content(service_error("Internal error.", 1).dump(), JSON_TYPE);
        });

    if (m.options.port != 0) {
        if (!m.server->bind_to_port("127.0.0.1", m.options.port))
            throw std::runtime_error("fake service: cannot bind port " + std::to_string(m.options.port));
        m.port = m.options.port;
    } else {
        m.port = m.server->bind_to_any_port("127.0.0.1");
        if (m.port <= 0) throw std::runtime_error("fake service: cannot bind a port");
    }
    m.listener = std::thread([&m] {
        m.server->listen_after_bind();
        m.listener_done = true;
    });
    // stop() only works once the accept loop runs.
    while (!m.server->is_running() && !m.listener_done)
        std::this_thread::sleep_for(1ms);
    if (m.options.live) m.live = std::thread([&m] { m.live_loop(); });
}

void FakeBacklog::stop() {
    Impl& m = *_impl;
    {
        std::lock_guard lock(m.mutex);
        m.stopping = true;
    }
    m.wake.notify_all();
    if (m.server) m.server->stop();
    if (m.listener.joinable()) m.listener.join();
    if (m.live.joinable()) m.live.join();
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

void FakeBacklog::update(const std::function<void(Json&)>& change) {
    std::lock_guard lock(_impl->mutex);
    change(_impl->scenario);
}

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

void FakeBacklog::set_fault(const std::string& host, const std::string& path_prefix, Fault fault) {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.emplace_back(host, path_prefix, std::move(fault));
}

void FakeBacklog::clear_faults() {
    std::lock_guard lock(_impl->mutex);
    _impl->faults.clear();
}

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

void FakeBacklog::reset_counters() {
    std::lock_guard lock(_impl->mutex);
    _impl->log.clear();
    _impl->peers.clear();
    _impl->handshakes = 0;
}

} // namespace kanvio::fake
