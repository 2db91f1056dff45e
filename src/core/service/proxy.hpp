#pragma once
// Which proxy, if any, a request goes through. The proxy environment variables come first,
// read as libcurl reads them; otherwise the desktop's own settings through a resolver that
// the platform layer installs at start-up (libproxy on Linux, WinHTTP on Windows). Their
// answers are mapped to libcurl's options here, as pure functions, so both systems test them.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvio::http {

// What libcurl is told for one request.
struct ProxyChoice {
    std::string proxy;    // CURLOPT_PROXY: "http://host:port"; empty goes direct
    std::string no_proxy; // CURLOPT_NOPROXY: hosts that go direct (a redirect may reach one)
    // The proxy may ask for the user's Windows sign-in (Negotiate or NTLM with the session's
    // own credentials); never a password of ours.
    bool sign_in = false;
    bool operator==(const ProxyChoice&) const = default;
};

// The proxy environment variables as libcurl reads them for an https address: https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY (the first that is set and not empty), with no_proxy or
// NO_PROXY. Nothing when none of the proxy variables is set.
std::optional<ProxyChoice> proxy_from_environment();

// What WinHTTP said for one address: its access type and its two strings (UTF-8), either
// from WinHttpGetProxyForUrl or from the user's manual settings.
struct WinHttpAnswer {
    bool named_proxy = false; // WINHTTP_ACCESS_TYPE_NAMED_PROXY (or the manual proxy is on)
    std::string proxy;        // lpszProxy: "host:port", "http=a:1;https=b:2", "a:1;b:2", ...
    std::string bypass;       // lpszProxyBypass: "<local>;*.corp;10.*", ...
};
// The choice for an https request to `host`, as Windows itself would make it: the https
// entry of a per-scheme list, else the first plain entry (libcurl takes one proxy), else a
// SOCKS entry; a bypassed host goes direct. The bypass entries libcurl can express become
// its no-proxy list.
ProxyChoice proxy_from_winhttp(const WinHttpAnswer& answer, std::string_view host);

// libproxy's answer for one address ("direct://", "http://host:port", ...): the first entry
// libcurl can use.
ProxyChoice proxy_from_libproxy(const std::vector<std::string>& answer);

// A proxy address as texts name it: host and port only, never the user or password it may
// carry ("http://u:p@proxy.corp:8080" -> "proxy.corp:8080").
std::string proxy_name(std::string_view proxy);

// The proxy an error text of the category Proxy names ("Proxy NAME ..."); empty for others.
std::string proxy_named_in(std::string_view error_text);

// The desktop's settings for an address given as scheme, host and port only ("https://host/"):
// never a path or query, which a PAC script would see. Called on the sending thread, which
// is never the UI thread; it may take seconds (WPAD, PAC). Nothing means direct.
using ProxyResolver = std::function<ProxyChoice(const std::string& address)>;
// Set once at start-up (the platform's resolver); empty for none (every request direct
// unless the environment names a proxy). Forgets what was cached.
void set_proxy_resolver(ProxyResolver resolver);
// Drops the cached choices (the network changed, or a test changed the settings).
void forget_proxies();
// How long a host's choice is kept.
inline constexpr std::chrono::minutes PROXY_CACHE_TIME{5};

// The choice for a request to `url` (scheme, host and path): the environment's when it names
// a proxy, else the resolver's, cached per scheme, host and port. A host that the choice's
// no-proxy list names goes direct: its proxy is empty (the list stays, for redirects).
ProxyChoice proxy_for(std::string_view url);

} // namespace kanvio::http
