#include <windows.h>
#include <winhttp.h>

#include <mutex>

#include "core/base/log.hpp"
#include "platform/system_proxy.hpp"

namespace kanvio::platform {

namespace {

std::string utf8(const wchar_t* w) {
    if (w == nullptr || *w == L'\0') return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
    return out;
}

// The strings WinHTTP hands over are the caller's to free with GlobalFree.
struct GlobalText {
    wchar_t* p = nullptr;
    ~GlobalText() {
        if (p != nullptr) GlobalFree(p);
    }
};

struct IeConfig {
    bool auto_detect = false;
    GlobalText auto_config_url, proxy, bypass;
};

// The session that WinHttpGetProxyForUrl needs (to fetch a PAC file), opened once; bounded
// time-outs, since a PAC server or WPAD that does not answer holds a request back.
HINTERNET session() {
    static std::once_flag once;
    static HINTERNET s = nullptr;
    std::call_once(once, [] {
        s = WinHttpOpen(L"Kanvio", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
        if (s != nullptr) WinHttpSetTimeouts(s, 5000, 5000, 5000, 5000);
    });
    return s;
}

// The answer of the automatic configuration (WPAD, or the PAC address) for `address`, or
// nothing when there is none or it failed (then the manual settings apply, as in Windows).
std::optional<http::WinHttpAnswer> automatic(const IeConfig& ie, const std::string& address) {
    const HINTERNET s = session();
    if (s == nullptr) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (ie.auto_config_url.p != nullptr) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = ie.auto_config_url.p;
    }
    if (ie.auto_detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // The PAC file's server may ask for the Windows sign-in too.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring url = wide(address);
    if (!WinHttpGetProxyForUrl(s, url.c_str(), &options, &info)) {
        log::Channel("http").info("No automatic proxy configuration for " + address + " (WinHTTP error " +
                                  std::to_string(GetLastError()) + ")");
        return std::nullopt;
    }
    GlobalText proxy{info.lpszProxy}, bypass{info.lpszProxyBypass};
    return http::WinHttpAnswer{info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY, utf8(proxy.p),
                               utf8(bypass.p)};
}

http::ProxyChoice resolve(const std::string& address) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&raw)) return {};
    IeConfig ie;
    ie.auto_detect = raw.fAutoDetect != FALSE;
    ie.auto_config_url.p = raw.lpszAutoConfigUrl;
    ie.proxy.p = raw.lpszProxy;
    ie.bypass.p = raw.lpszProxyBypass;

    const std::string host = [&] {
        std::string h =
            address.substr(address.find("://") == std::string::npos ? 0 : address.find("://") + 3);
        h = h.substr(0, h.find('/'));
        if (!h.empty() && h.front() == '[') return h.substr(0, h.find(']') + 1);
        return h.substr(0, h.find(':'));
    }();
    if (ie.auto_detect || ie.auto_config_url.p != nullptr)
        if (auto answer = automatic(ie, address)) return http::proxy_from_winhttp(*answer, host);
    if (ie.proxy.p == nullptr) return {};
    return http::proxy_from_winhttp({true, utf8(ie.proxy.p), utf8(ie.bypass.p)}, host);
}

} // namespace

http::ProxyResolver system_proxy_resolver() {
    return &resolve;
}

} // namespace kanvio::platform
