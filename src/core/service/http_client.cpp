#include "core/service/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/base/http_text.hpp"
#include "core/base/log.hpp"
#include "core/base/threads.hpp"
#include "core/service/http_report.hpp"
#include "core/service/http_transfer.hpp"
#include "core/service/proxy.hpp"

namespace kanvio::http {

using namespace detail;

namespace {

// How often an idle transfer is looked at: the granularity of the per-wait time-out.
constexpr int POLL_MS = 100;

// The connection cache, DNS cache and TLS sessions of the process, with one lock per kind
// of data as libcurl asks. Destroying it closes its pooled connections; it is only
// destroyed once no request holds it.
class Share {
public:
    Share() : _handle(curl_share_init()) {
        if (_handle == nullptr) throw Error(ErrorCategory::Network, "cannot create the HTTPS client");
        curl_share_setopt(_handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(_handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(_handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() { curl_share_cleanup(_handle); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* handle() const { return _handle; }

private:
    static std::size_t slot(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < LOCKS ? i : 0;
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Share*>(self)->_locks[slot(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Share*>(self)->_locks[slot(data)].unlock();
    }

    static constexpr std::size_t LOCKS = static_cast<std::size_t>(CURL_LOCK_DATA_LAST);
    CURLSH* _handle;
    std::array<std::mutex, LOCKS> _locks;
};

// What every request reads at its start; the share outlives the request that holds it.
struct Settings {
    std::shared_ptr<Share> share;
    TransportOverride transport;
    RequestObserver observer;
};

struct MultiCleanup {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct EasyCleanup {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

// A multi handle with its one easy handle, kept between requests and used by one request at
// a time. The multi handle keeps the parsed trust store (a new connection does not read the
// CA bundle again) and its wake-up sockets, the easy handle its buffers; the connections,
// TLS sessions and names live in the share, so every kept pair reaches the same ones.
class Handles {
public:
    explicit Handles(std::shared_ptr<Share> share)
        : _share(std::move(share)), _multi(curl_multi_init()), _easy(curl_easy_init()) {
        if (_multi == nullptr || _easy == nullptr)
            throw Error(ErrorCategory::Network, "cannot create an HTTPS request");
        // Attached for the pair's life: curl_easy_reset keeps the share.
        curl_easy_setopt(_easy.get(), CURLOPT_SHARE, _share->handle());
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    CURL* easy() const { return _easy.get(); }
    const std::shared_ptr<Share>& share() const { return _share; }

    // One transfer, looked at every POLL_MS while idle (curl_easy_perform would look once a
    // second), so a stop or a time-out is seen promptly.
    CURLcode run() {
        CURLM* m = _multi.get();
        if (curl_multi_add_handle(m, _easy.get()) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode rc = CURLE_FAILED_INIT;
        int running = 1;
        for (;;) {
            if (curl_multi_perform(m, &running) != CURLM_OK) break;
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(m, &left))
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == _easy.get()) rc = msg->data.result;
                break;
            }
            if (curl_multi_poll(m, nullptr, 0, POLL_MS, nullptr) != CURLM_OK) break;
        }
        curl_multi_remove_handle(m, _easy.get());
        return rc;
    }

    // Forgets the finished request's options, which point into its stack frame.
    void clear() { curl_easy_reset(_easy.get()); }

private:
    // Destroyed in reverse: the easy handle leaves the share before the share may go.
    std::shared_ptr<Share> _share;
    std::unique_ptr<CURLM, MultiCleanup> _multi;
    std::unique_ptr<CURL, EasyCleanup> _easy;
};

// Idle pairs beyond this are freed: as many requests rarely run at once.
constexpr std::size_t MAX_IDLE_HANDLES = 4;

// A transport set before the first request: the client, and libcurl with it, is made only
// when a request needs one (after the window shows), so setting it up at start loads nothing.
struct Preset {
    std::mutex mutex;
    bool client_made = false;
    TransportOverride transport;
};
Preset& preset() {
    static Preset p;
    return p;
}

struct Client {
    Client() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error(ErrorCategory::Network, "cannot initialise the HTTPS client");
        settings.share = std::make_shared<Share>();
        std::lock_guard lock(preset().mutex);
        settings.transport = preset().transport;
        preset().client_made = true;
    }
    ~Client() {
        idle.clear();
        settings = {};
        curl_global_cleanup();
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    std::mutex mutex;
    Settings settings;
    // Handles not in use, all on settings.share.
    std::vector<std::unique_ptr<Handles>> idle;
};

// Created on first use, destroyed at exit: every thread that sends has been joined by then.
Client& client() {
    static Client c;
    return c;
}

// The settings and a pair of handles for one request; the pair goes back to the idle ones
// when the lease ends, unless the transport changed meanwhile.
class Lease {
public:
    Lease() {
        Client& c = client();
        {
            std::lock_guard lock(c.mutex);
            _settings = c.settings;
            if (!c.idle.empty()) {
                _handles = std::move(c.idle.back());
                c.idle.pop_back();
            }
        }
        if (!_handles) _handles = std::make_unique<Handles>(_settings.share);
    }
    ~Lease() {
        _handles->clear();
        Client& c = client();
        std::unique_ptr<Handles> stale;
        std::lock_guard lock(c.mutex);
        if (_handles->share() == c.settings.share && c.idle.size() < MAX_IDLE_HANDLES)
            c.idle.push_back(std::move(_handles));
        else
            stale = std::move(_handles); // freed after the lock is let go
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    const Settings& settings() const { return _settings; }
    Handles& handles() const { return *_handles; }

private:
    Settings _settings;
    std::unique_ptr<Handles> _handles;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > MAX_BODY_BYTES) {
        t->too_large = true;
        return 0; // anything but n makes libcurl stop with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    t->last_data = Clock::now();
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_data = Clock::now();
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        t->headers.clear(); // a new response begins (after a redirect or a 100 Continue)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string name(trim_ows(line.substr(0, colon)));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t->headers.size() < 200)
            t->headers.emplace_back(std::move(name), trim_ows(line.substr(colon + 1)));
    }
    return size * count;
}

// A decimal header value, or nothing when it is not one.
std::optional<std::int64_t> header_number(std::string_view v) {
    if (v.empty() || v.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

RateLimitInfo rate_info(const Transfer& t) {
    RateLimitInfo r;
    std::string_view retry_after;
    for (const auto& [name, value] : t.headers) {
        if (name == "x-ratelimit-limit")
            r.limit = header_number(value);
        else if (name == "x-ratelimit-remaining")
            r.remaining = header_number(value);
        else if (name == "x-ratelimit-reset")
            r.reset = header_number(value);
        else if (name == "date")
            r.date = parse_http_date(value);
        else if (name == "retry-after")
            retry_after = value;
    }
    if (!retry_after.empty()) {
        if (const auto seconds = header_number(retry_after)) {
            r.retry_after = seconds;
        } else if (const auto at = parse_http_date(retry_after)) {
            // A date is read against the reply's own clock when it sent one.
            const std::int64_t base = r.date ? *r.date : static_cast<std::int64_t>(std::time(nullptr));
            r.retry_after = *at > base ? *at - base : 0;
        }
    }
    return r;
}

// Called once a connection is made or reused: from here on, waits are waits for data.
int on_connected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_data = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// "No byte for N seconds" ends the transfer; a steady trickle does not.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) return 1;
    if (t->connected && Clock::now() - t->last_data >= t->timeout) {
        t->timed_out = true;
        return 1;
    }
    return 0;
}

#if LIBCURL_VERSION_NUM >= 0x075500 // 7.85.0
void https_only(CURL* h) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
}
#else
void https_only(CURL* h) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
}
#endif

#ifdef CURLSSLOPT_NATIVE_CA
constexpr long SYSTEM_TRUST = CURLSSLOPT_NATIVE_CA;
#else
constexpr long SYSTEM_TRUST = 0;
#endif
// Schannel (Windows) asks the CA's revocation servers about every certificate and fails
// the connection when they cannot be reached, as on networks that block them: a revoked
// certificate is still refused, an unanswered question is not. Other TLS back ends ignore it.
#ifdef CURLSSLOPT_REVOKE_BEST_EFFORT
constexpr long REVOCATION = CURLSSLOPT_REVOKE_BEST_EFFORT;
#else
constexpr long REVOCATION = 0;
#endif

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
};

} // namespace

void set_transport_override(const TransportOverride& o) {
    {
        std::lock_guard lock(preset().mutex);
        if (!preset().client_made) {
            preset().transport = o;
            return;
        }
    }
    Client& c = client();
    auto fresh = std::make_shared<Share>();      // pooled connections went to the old place
    std::vector<std::unique_ptr<Handles>> stale; // with the trust store read for the old place
    std::lock_guard lock(c.mutex);
    c.settings.transport = o;
    c.settings.share = std::move(fresh);
    stale.swap(c.idle);
}

void release_idle_handles() {
    Client& c = client();
    std::vector<std::unique_ptr<Handles>> stale;
    std::lock_guard lock(c.mutex);
    stale.swap(c.idle);
}

void set_request_observer(RequestObserver observer) {
    Client& c = client();
    std::lock_guard lock(c.mutex);
    c.settings.observer = std::move(observer);
}

Response get(const Request& r) {
    Transfer t;
    char detail[CURL_ERROR_SIZE] = {};
    SList connect_to;
    // Declared after what the handle's options point to: the lease clears them first.
    const Lease lease;
    const Settings& s = lease.settings();
    if (s.observer) s.observer(r);

    std::string url = r.url;
    char sep = '?';
    for (const auto& [name, value] : r.query) {
        url += sep;
        url += form_encode(name);
        url += '=';
        url += form_encode(value);
        sep = '&';
    }

    throw_if_stopped();
    t.stop = current_stop_token();
    t.timeout = r.timeout;
    t.last_data = Clock::now();

    CURL* h = lease.handles().easy();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    const std::string user_agent = std::string("Kanvio/") + APP_VERSION;
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    https_only(h);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_BODY_BYTES));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (!r.keep_connection) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

    // With a proxy, the connect-to address is the target of the proxy's tunnel; the TLS name
    // checked inside it stays the address's own host.
    if (!s.transport.connect_to.empty()) {
        connect_to.list = curl_slist_append(nullptr, ("::" + s.transport.connect_to).c_str());
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.list);
    }
    ProxyChoice proxy;
    if (!s.transport.connect_to.empty() && !s.transport.proxies) {
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    } else {
        proxy = proxy_for(r.url);
        // Set even when empty: libcurl then reads no variable of its own, and the environment
        // has had its say in proxy_for already.
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());
        curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
        if (proxy.sign_in && !proxy.proxy.empty() && proxy.proxy.find('@') == std::string::npos) {
            // The session's own credentials (SSPI); no scheme that would send a password.
            curl_easy_setopt(h, CURLOPT_PROXYAUTH,
                             static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
            curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, ":");
        }
    }
    if (!s.transport.ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, s.transport.ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr); // the system folder would still count
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, REVOCATION);
    } else {
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, SYSTEM_TRUST | REVOCATION);
    }

    const auto started = Clock::now();
    const CURLcode rc = lease.handles().run();

    const char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    const Reported rep = reported(effective, r, detail);
    if (rc != CURLE_OK) {
        if (t.stop.stop_requested()) throw Stopped();
        if (!proxy.proxy.empty()) {
            long answer = 0;
            curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &answer);
            if (auto text = proxy_failure_text(rc, t, answer, proxy.proxy, rep))
                throw Error(ErrorCategory::Proxy, *text);
            throw Error(ErrorCategory::Network,
                        failure_text(rc, t, r, rep) + " (through proxy " + proxy_name(proxy.proxy) + ")");
        }
        throw Error(ErrorCategory::Network, failure_text(rc, t, r, rep));
    }

    Response out;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
    out.rate = rate_info(t);
    if (out.status == 429) throw RateLimitError(status_text(out.status, rep.at), out.rate);
    if (out.status >= 400 && out.status <= 599)
        throw HttpStatusError(static_cast<int>(out.status), status_text(out.status, rep.at), out.rate);
    out.body = std::move(t.body);
    out.address = rep.at.text;
    // Scheme, host and path only (the query holds the API key), the key masked.
    log::Channel("http").info(
        "GET " + out.address + " " + std::to_string(out.status) + " in " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()) +
        " ms");
    return out;
}

} // namespace kanvio::http
