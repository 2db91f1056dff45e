// The mapping from the desktop's proxy answers (WinHTTP's strings, libproxy's list) to
// libcurl's options: pure, so it runs on Linux and, built with MinGW, under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/service/proxy.hpp"

namespace {

using kanvio::http::ProxyChoice;
using kanvio::http::WinHttpAnswer;

constexpr const char* HOST = "acme.backlog.jp";
const std::string LOOPBACK = "localhost,127.0.0.1,::1";

struct WinHttpCase {
    const char* name;
    WinHttpAnswer answer;
    const char* host;
    ProxyChoice expected;
};

TEST(ProxyFromWinHttp, MapsWindowsAnswersToCurlOptions) {
    const WinHttpCase cases[] = {
        {"no proxy access type", {false, "proxy.corp:8080", ""}, HOST, {}},
        {"named but empty", {true, "", ""}, HOST, {}},
        {"host:port for every scheme",
         {true, "proxy.corp:8080", ""},
         HOST,
         {"http://proxy.corp:8080", LOOPBACK, true}},
        {"no port is port 80 as in Windows",
         {true, "proxy.corp", ""},
         HOST,
         {"http://proxy.corp:80", LOOPBACK, true}},
        {"scheme given",
         {true, "http://proxy.corp:3128", ""},
         HOST,
         {"http://proxy.corp:3128", LOOPBACK, true}},
        {"per scheme: https entry",
         {true, "http=web.corp:80;https=tls.corp:8443;ftp=ftp.corp:21", ""},
         HOST,
         {"http://tls.corp:8443", LOOPBACK, true}},
        {"per scheme, upper case",
         {true, "HTTP=web.corp:80;HTTPS=tls.corp:8443", ""},
         HOST,
         {"http://tls.corp:8443", LOOPBACK, true}},
        {"per scheme without https goes direct", {true, "http=web.corp:80;ftp=ftp.corp:21", ""}, HOST, {}},
        {"socks only",
         {true, "socks=socks.corp:1080", ""},
         HOST,
         {"socks4a://socks.corp:1080", LOOPBACK, true}},
        {"https entry beats socks",
         {true, "socks=socks.corp:1080;https=tls.corp:8443", ""},
         HOST,
         {"http://tls.corp:8443", LOOPBACK, true}},
        {"list by ';': the first",
         {true, "one.corp:8080;two.corp:8080", ""},
         HOST,
         {"http://one.corp:8080", LOOPBACK, true}},
        {"list by white space",
         {true, "  one.corp:8080 \t two.corp:8080 ", ""},
         HOST,
         {"http://one.corp:8080", LOOPBACK, true}},
        {"DIRECT first", {true, "DIRECT;one.corp:8080", ""}, HOST, {}},
        {"DIRECT after a proxy",
         {true, "one.corp:8080;DIRECT", ""},
         HOST,
         {"http://one.corp:8080", LOOPBACK, true}},
        {"IPv6 proxy", {true, "[fd00::1]:3128", ""}, HOST, {"http://[fd00::1]:3128", LOOPBACK, true}},
        {"bypass: <local> and *.corp, host not in it",
         {true, "proxy.corp:8080", "<local>;*.corp"},
         HOST,
         {"http://proxy.corp:8080", ".corp," + LOOPBACK, true}},
        {"bypass: *.corp matches", {true, "proxy.corp:8080", "<local>;*.corp"}, "wiki.corp", {}},
        {"bypass: <local> matches a short name", {true, "proxy.corp:8080", "<local>;*.corp"}, "intranet", {}},
        {"bypass: <local> does not match a dotted name",
         {true, "proxy.corp:8080", "<local>"},
         HOST,
         {"http://proxy.corp:8080", LOOPBACK, true}},
        {"bypass: exact name, any case", {true, "proxy.corp:8080", "ACME.backlog.jp"}, HOST, {}},
        {"bypass: wildcard inside", {true, "proxy.corp:8080", "*.backlog.*"}, HOST, {}},
        {"bypass: address range", {true, "proxy.corp:8080", "10.*;192.168.*"}, "10.1.2.3", {}},
        {"bypass: address range kept from curl",
         {true, "proxy.corp:8080", "10.*;192.168.*"},
         HOST,
         {"http://proxy.corp:8080", LOOPBACK, true}},
        {"bypass: separated by white space, scheme and port",
         {true, "proxy.corp:8080", "https://a.example:443 b.example:8080\tc.example"},
         HOST,
         {"http://proxy.corp:8080", "a.example,c.example," + LOOPBACK, true}},
        {"bypass: other port does not match",
         {true, "proxy.corp:8080", "acme.backlog.jp:8080"},
         HOST,
         {"http://proxy.corp:8080", LOOPBACK, true}},
        {"bypass: everything", {true, "proxy.corp:8080", "*"}, HOST, {}},
        {"loopback bypassed by default", {true, "proxy.corp:8080", ""}, "127.0.0.1", {}},
        {"<-loopback> takes loopback through the proxy",
         {true, "proxy.corp:8080", "<-loopback>"},
         "localhost",
         {"http://proxy.corp:8080", "", true}},
    };
    for (const auto& c : cases) {
        const ProxyChoice got = kanvio::http::proxy_from_winhttp(c.answer, c.host);
        EXPECT_EQ(got.proxy, c.expected.proxy) << c.name;
        EXPECT_EQ(got.no_proxy, c.expected.no_proxy) << c.name;
        EXPECT_EQ(got.sign_in, c.expected.sign_in) << c.name;
    }
}

TEST(ProxyFromLibproxy, TakesTheFirstEntryCurlCanUse) {
    const struct {
        std::vector<std::string> answer;
        std::string proxy;
    } cases[] = {
        {{}, ""},
        {{"direct://"}, ""},
        {{"http://proxy.corp:3128"}, "http://proxy.corp:3128"},
        {{"http://proxy.corp:3128", "direct://"}, "http://proxy.corp:3128"},
        {{"direct://", "http://proxy.corp:3128"}, ""},
        {{"socks://s.corp:1080"}, "socks5://s.corp:1080"},
        {{"socks5://s.corp:1080"}, "socks5://s.corp:1080"},
        {{"pac+http://wpad/wpad.dat", "https://p.corp:443"}, "https://p.corp:443"},
        {{"nonsense", "wpad://"}, ""},
    };
    for (const auto& c : cases) {
        const ProxyChoice got = kanvio::http::proxy_from_libproxy(c.answer);
        EXPECT_EQ(got.proxy, c.proxy) << (c.answer.empty() ? "(empty)" : c.answer.front());
        EXPECT_TRUE(got.no_proxy.empty());
        EXPECT_FALSE(got.sign_in); // no Windows sign-in on Linux
    }
}

TEST(ProxyName, NeverCarriesTheUserOrPassword) {
    EXPECT_EQ(kanvio::http::proxy_name("http://user:secret@proxy.corp:8080/"), "proxy.corp:8080");
    EXPECT_EQ(kanvio::http::proxy_name("proxy.corp:8080"), "proxy.corp:8080");
    EXPECT_EQ(kanvio::http::proxy_name("socks5://[fd00::1]:1080"), "[fd00::1]:1080");
    EXPECT_EQ(kanvio::http::proxy_named_in("Proxy proxy.corp:8080 refused the tunnel to x"),
              "proxy.corp:8080");
    EXPECT_EQ(kanvio::http::proxy_named_in("Could not connect to x"), "");
}

void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value); // an empty value removes it
#else
    if (*value == '\0')
        ::unsetenv(name);
    else
        ::setenv(name, value, 1);
#endif
}

class ProxyFor : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : VARIABLES)
            set_env(name, "");
        kanvio::http::set_proxy_resolver([this](const std::string& address) {
            asked.push_back(address);
            return ProxyChoice{"http://desk.corp:3128", "", false};
        });
    }
    void TearDown() override {
        kanvio::http::set_proxy_resolver({});
        for (const char* name : VARIABLES)
            set_env(name, "");
    }
    static constexpr const char* VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
    std::vector<std::string> asked;
};

TEST_F(ProxyFor, AsksTheDesktopOncePerHostWithTheHostOnly) {
    using kanvio::http::proxy_for;
    EXPECT_EQ(proxy_for("https://acme.backlog.jp/api/v2/issues").proxy, "http://desk.corp:3128");
    EXPECT_EQ(proxy_for("https://acme.backlog.jp/api/v2/users/myself").proxy, "http://desk.corp:3128");
    EXPECT_EQ(proxy_for("https://beta.backlog.jp/api/v2/issues").proxy, "http://desk.corp:3128");
    // A PAC script sees the host, never a path (nor the query with the key, which the client
    // does not pass).
    EXPECT_EQ(asked, (std::vector<std::string>{"https://acme.backlog.jp/", "https://beta.backlog.jp/"}));
    kanvio::http::forget_proxies();
    proxy_for("https://acme.backlog.jp/api/v2/issues");
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(ProxyFor, TheEnvironmentComesFirst) {
    using kanvio::http::proxy_for;
    set_env("all_proxy", "http://all.corp:1080");
    EXPECT_EQ(proxy_for("https://acme.backlog.jp/x").proxy, "http://all.corp:1080");
    set_env("HTTPS_PROXY", "http://upper.corp:8080");
    EXPECT_EQ(proxy_for("https://acme.backlog.jp/x").proxy, "http://upper.corp:8080");
    set_env("https_proxy", "http://env.corp:8080");
    set_env("no_proxy", "intra.corp");
    const ProxyChoice c = proxy_for("https://acme.backlog.jp/x");
    EXPECT_EQ(c.proxy, "http://env.corp:8080");
    EXPECT_EQ(c.no_proxy, "intra.corp");
    // As libcurl reads the list: the name itself and the hosts under it go direct.
    for (const char* host :
         {"https://intra.corp/", "https://wiki.INTRA.corp/x", "https://a.b.intra.corp:443/"})
        EXPECT_EQ(proxy_for(host).proxy, "") << host;
    EXPECT_EQ(proxy_for("https://notintra.corp/").proxy, "http://env.corp:8080");
    set_env("no_proxy", " other.org, .intra.corp ");
    EXPECT_EQ(proxy_for("https://wiki.intra.corp/").proxy, "");
    set_env("no_proxy", "*");
    EXPECT_EQ(proxy_for("https://acme.backlog.jp/").proxy, "");
    set_env("no_proxy", "intra.corp");
    EXPECT_TRUE(asked.empty());

    // no_proxy alone names no proxy: the desktop's choice, with the variable's hosts direct.
    set_env("https_proxy", "");
    set_env("HTTPS_PROXY", "");
    set_env("all_proxy", "");
    const ProxyChoice desk = proxy_for("https://acme.backlog.jp/x");
    EXPECT_EQ(desk.proxy, "http://desk.corp:3128");
    EXPECT_EQ(desk.no_proxy, "intra.corp");
}

} // namespace
