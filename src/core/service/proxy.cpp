#include "core/service/proxy.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/base/log.hpp"

namespace kanvio::http {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return lower(a) == lower(b);
}

// A variable that is set and not empty, as libcurl's own reading counts it.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// Splits at ';' and white space, dropping empty entries: how Windows writes its lists.
std::vector<std::string_view> entries(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t end = s.find_first_of("; \t\r\n", at);
        const std::size_t stop = end == std::string_view::npos ? s.size() : end;
        if (stop > at) out.push_back(s.substr(at, stop - at));
        at = stop + 1;
    }
    return out;
}

// The part of an address after its scheme and user, up to its path: "host:port".
std::string_view authority(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return url;
}

// Splits "host:port" or "[v6]:port"; the port is empty when none is given.
std::pair<std::string_view, std::string_view> host_port(std::string_view a) {
    if (!a.empty() && a.front() == '[') {
        const auto close = a.find(']');
        if (close == std::string_view::npos) return {a, {}};
        const std::string_view rest = a.substr(close + 1);
        return {a.substr(0, close + 1),
                rest.size() > 1 && rest.front() == ':' ? rest.substr(1) : std::string_view{}};
    }
    const auto colon = a.rfind(':');
    if (colon == std::string_view::npos || a.find(':') != colon) return {a, {}};
    return {a.substr(0, colon), a.substr(colon + 1)};
}

// A WinHTTP proxy entry as libcurl's proxy address. Windows takes a missing port as 80 (libcurl
// would take 1080).
std::string winhttp_proxy_address(std::string_view entry, std::string_view default_scheme) {
    std::string scheme(default_scheme);
    if (const auto s = entry.find("://"); s != std::string_view::npos) {
        scheme = lower(entry.substr(0, s));
        entry.remove_prefix(s + 3);
    }
    entry = entry.substr(0, entry.find('/'));
    const auto [host, port] = host_port(entry);
    std::string out = scheme + "://" + std::string(host) + ":";
    out += port.empty() ? (scheme == "https"               ? "443"
                           : scheme.rfind("socks", 0) == 0 ? "1080"
                                                           : "80")
                        : std::string(port);
    return out;
}

// Windows' wildcard match: '*' stands for any run of characters, case does not count.
bool wildcard(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                             std::tolower(static_cast<unsigned char>(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// libcurl's reading of a no-proxy list: "*" for all, else names separated by commas (and
// spaces), each matching the host itself or a host under it; a leading dot is the same.
bool no_proxy_matches(std::string_view list, std::string_view host) {
    const std::string h = lower(host);
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        std::string_view entry = list.substr(at, end - at);
        at = end + 1;
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
            entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.remove_suffix(1);
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        if (entry.empty()) continue;
        const std::string e = lower(entry);
        if (h == e || (h.size() > e.size() && h.compare(h.size() - e.size(), e.size(), e) == 0 &&
                       h[h.size() - e.size() - 1] == '.'))
            return true;
    }
    return false;
}

bool is_loopback(std::string_view host) {
    return iequals(host, "localhost") || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// One bypass entry without its scheme; "host:port" matches the https port only.
std::optional<std::string_view> bypass_host(std::string_view entry) {
    if (const auto s = entry.find("://"); s != std::string_view::npos) entry.remove_prefix(s + 3);
    const auto [host, port] = host_port(entry);
    if (!port.empty() && port != "443" && port != "*") return std::nullopt;
    return host;
}

} // namespace

std::optional<ProxyChoice> proxy_from_environment() {
    std::optional<std::string> proxy;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (!proxy) proxy = env(name);
    if (!proxy) return std::nullopt;
    ProxyChoice c;
    c.proxy = *proxy;
    auto no_proxy = env("no_proxy");
    if (!no_proxy) no_proxy = env("NO_PROXY");
    c.no_proxy = no_proxy.value_or("");
    return c;
}

ProxyChoice proxy_from_winhttp(const WinHttpAnswer& answer, std::string_view host) {
    ProxyChoice c;
    if (!answer.named_proxy) return c;

    bool loopback_bypassed = true;
    bool bypassed = false;
    std::string no_proxy;
    const auto add = [&no_proxy](std::string_view name) {
        if (!no_proxy.empty()) no_proxy += ',';
        no_proxy += name;
    };
    for (const std::string_view entry : entries(answer.bypass)) {
        if (iequals(entry, "<-loopback>")) {
            loopback_bypassed = false;
            continue;
        }
        if (iequals(entry, "<local>")) {
            // Names without a dot: the intranet's short names. libcurl has no such rule.
            bypassed = bypassed ||
                       (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos);
            continue;
        }
        const auto pattern = bypass_host(entry);
        if (!pattern) continue;
        bypassed = bypassed || wildcard(*pattern, host);
        // What libcurl's list can say: exact names, "*.domain" as ".domain", and "*".
        const std::string_view p = *pattern;
        if (p == "*")
            add("*");
        else if (p.find('*') == std::string_view::npos)
            add(p);
        else if (p.rfind("*.", 0) == 0 && p.find('*', 1) == std::string_view::npos)
            add(p.substr(1));
    }
    if (loopback_bypassed) {
        add("localhost,127.0.0.1,::1");
        bypassed = bypassed || is_loopback(host);
    }
    if (bypassed) return c;

    std::optional<std::string_view> https, plain, socks;
    for (const std::string_view entry : entries(answer.proxy)) {
        if (const auto eq = entry.find('='); eq != std::string_view::npos) {
            const std::string scheme = lower(entry.substr(0, eq));
            const std::string_view value = entry.substr(eq + 1);
            if (value.empty()) continue;
            if (scheme == "https" && !https) https = value;
            if (scheme == "socks" && !socks) socks = value;
        } else if (!plain) {
            plain = entry;
        }
    }
    if (https) {
        c.proxy = winhttp_proxy_address(*https, "http");
    } else if (plain) {
        if (iequals(*plain, "DIRECT")) return c;
        c.proxy = winhttp_proxy_address(*plain, "http");
    } else if (socks) {
        c.proxy = winhttp_proxy_address(*socks, "socks4a");
    } else {
        return c;
    }
    c.no_proxy = std::move(no_proxy);
    c.sign_in = true;
    return c;
}

ProxyChoice proxy_from_libproxy(const std::vector<std::string>& answer) {
    for (const std::string& entry : answer) {
        const auto s = entry.find("://");
        if (s == std::string::npos) continue;
        const std::string scheme = lower(std::string_view(entry).substr(0, s));
        if (scheme == "direct") return {};
        const std::string_view rest = std::string_view(entry).substr(s + 3);
        if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
            scheme == "socks5" || scheme == "socks5h")
            return {scheme + "://" + std::string(rest), {}, false};
        if (scheme == "socks") return {std::string("socks5://").append(rest), {}, false};
        // Anything else (an unrun PAC address, say) is passed over for the next entry.
    }
    return {};
}

std::string proxy_name(std::string_view proxy) {
    return std::string(authority(proxy));
}

std::string proxy_named_in(std::string_view text) {
    constexpr std::string_view PREFIX = "Proxy ";
    if (text.rfind(PREFIX, 0) != 0) return {};
    text.remove_prefix(PREFIX.size());
    return std::string(text.substr(0, text.find(' ')));
}

namespace {

struct Cached {
    ProxyChoice choice;
    Clock::time_point at;
};

struct Resolution {
    std::mutex mutex;
    ProxyResolver resolver;
    std::map<std::string, Cached> cache; // by "scheme://host:port"
    std::uint64_t generation = 0;        // a new resolver makes older answers stale
};

Resolution& resolution() {
    static Resolution r;
    return r;
}

std::string joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "," + b;
}

} // namespace

void set_proxy_resolver(ProxyResolver resolver) {
    Resolution& r = resolution();
    std::lock_guard lock(r.mutex);
    r.resolver = std::move(resolver);
    r.cache.clear();
    ++r.generation;
}

void forget_proxies() {
    Resolution& r = resolution();
    std::lock_guard lock(r.mutex);
    r.cache.clear();
    ++r.generation;
}

ProxyChoice proxy_for(std::string_view url) {
    std::string scheme = "https";
    if (const auto s = url.find("://"); s != std::string_view::npos) scheme = lower(url.substr(0, s));
    const auto [host, port] = host_port(authority(url));
    // A host the no-proxy list names goes direct: the choice says so (its proxy empty), so a
    // failure is not blamed on a proxy that was never asked.
    const auto settled = [host = host](ProxyChoice c) {
        if (!c.proxy.empty() && no_proxy_matches(c.no_proxy, host)) c.proxy.clear();
        return c;
    };

    // The environment is read at every request, as libcurl would.
    if (auto from_env = proxy_from_environment()) return settled(*from_env);
    // Built by appending: GCC 12 at -O3 warns wrongly (-Wrestrict) of "literal" + string.
    std::string origin = scheme;
    origin.append("://").append(host);
    std::string key = scheme;
    key.append("://").append(lower(host)).append(":").append(port.empty() ? "443" : port);

    Resolution& r = resolution();
    ProxyResolver resolver;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(r.mutex);
        if (!r.resolver) return {};
        if (const auto it = r.cache.find(key);
            it != r.cache.end() && Clock::now() - it->second.at < PROXY_CACHE_TIME)
            return settled(it->second.choice);
        resolver = r.resolver;
        generation = r.generation;
    }
    // Outside the lock: a PAC script or WPAD may take seconds, and other hosts need not wait.
    ProxyChoice choice;
    try {
        choice = resolver(port.empty() ? origin + "/" : origin + ":" + std::string(port) + "/");
    } catch (const std::exception& e) {
        log::Channel("http").warning(
            std::string("The system's proxy settings could not be read: ").append(e.what()));
    }
    if (const auto no_proxy = env("no_proxy") ? env("no_proxy") : env("NO_PROXY"))
        choice.no_proxy = joined(*no_proxy, choice.no_proxy);
    log::Channel("http").info("Proxy for " + key + ": " +
                              (choice.proxy.empty() ? std::string("none") : proxy_name(choice.proxy)));
    std::lock_guard lock(r.mutex);
    if (generation == r.generation) r.cache[key] = {choice, Clock::now()};
    return settled(choice);
}

} // namespace kanvio::http
