// The HTTPS client through a proxy: the fake service sits behind a CONNECT proxy on loopback
// under a name nothing else resolves, so a request that does not go through the proxy fails.
// The proxy comes from the environment (https_proxy) or from the desktop's settings through
// libproxy (GNOME's settings, kept in a keyfile of the test's own); a proxy that refuses or
// cannot be reached fails as a proxy failure that names it, and the user sees its name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connect_proxy/connect_proxy.hpp"
#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/base/log.hpp"
#include "core/poll/pass_fault.hpp"
#include "core/service/http_client.hpp"
#include "core/service/proxy.hpp"
#include "platform/system_proxy.hpp"
#include "support/closed_port.hpp"
#include "support/errors.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"
#include "ui/health_texts.hpp"

namespace kanvio {
namespace {

using namespace std::chrono_literals;

const std::string HOST = std::string(test::SPACE) + "." + PRIMARY_DOMAIN;
// The service's address as only the proxy knows it.
constexpr const char* HIDDEN = "backlog.invalid:443";
const char* const PROXY_VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                       "http_proxy",  "HTTP_PROXY",  "no_proxy",  "NO_PROXY"};

http::Request myself(const std::string& key = test::API_KEY) {
    http::Request r;
    r.url = "https://" + HOST + "/api/v2/users/myself";
    r.query = {{"apiKey", key}};
    r.timeout = 3s;
    r.secret = key;
    return r;
}

// Every log line, informational ones included.
class LogLines {
public:
    LogLines() {
        log::set_sink([this](std::string_view channel, log::Level, std::string_view text) {
            std::lock_guard lock(_mutex);
            _lines.push_back(std::string(channel) + ": " + std::string(text));
        });
    }
    ~LogLines() { log::set_sink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : PROXY_VARIABLES)
            ::unsetenv(name);
        http::set_proxy_resolver({});
        http::set_transport_override({HIDDEN, svc->ca_file(), true});
    }
    void TearDown() override {
        for (const char* name : PROXY_VARIABLES)
            ::unsetenv(name);
        http::set_proxy_resolver({});
    }
    void use_proxy_variable(const std::string& value) { ::setenv("https_proxy", value.c_str(), 1); }

    test::FakeService svc;
    connect_proxy::ConnectProxy proxy{{{{HIDDEN, svc->connect_to()}}, 0}};
};

TEST_F(HttpProxyTest, HttpsProxyVariableIsTheWayToTheService) {
    // Without a proxy the hidden name does not resolve.
    const Error direct = test::failure_of([] { http::get(myself()); });
    EXPECT_EQ(direct.category(), ErrorCategory::Network) << direct.what();
    EXPECT_EQ(proxy.tunnels(), 0);

    const LogLines log;
    use_proxy_variable("http://" + proxy.address());
    EXPECT_EQ(http::get(myself()).status, 200);
    EXPECT_EQ(http::get(myself()).status, 200);
    // One tunnel to the connect-to target (the name the proxy resolves), kept for the second
    // request; TLS inside it checked the service's own name against the test CA.
    EXPECT_EQ(proxy.tunnels(), 1);
    EXPECT_EQ(proxy.asked(), std::vector<std::string>{HIDDEN});
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(test::API_KEY), std::string::npos) << line;

    // Inside the tunnel TLS checks the address's own name: one the service's certificate
    // does not hold is refused, though the tunnel reaches the same service.
    http::Request other = myself();
    other.url = "https://example.org/api/v2/users/myself";
    const Error wrong_name = test::failure_of([&] { http::get(other); });
    EXPECT_EQ(wrong_name.category(), ErrorCategory::Network) << wrong_name.what();
    EXPECT_NE(std::string(wrong_name.what()).find("TLS connection to example.org failed"), std::string::npos)
        << wrong_name.what();
    EXPECT_EQ(proxy.tunnels(), 2);
}

TEST_F(HttpProxyTest, NoProxyVariableSendsTheHostDirect) {
    use_proxy_variable("http://" + proxy.address());
    ::setenv("no_proxy", ("example.org," + std::string(PRIMARY_DOMAIN)).c_str(), 1);
    const Error e = test::failure_of([] { http::get(myself()); });
    EXPECT_EQ(e.category(), ErrorCategory::Network) << e.what();
    // Its failure is the host's own, not blamed on the proxy it never asked.
    EXPECT_EQ(std::string(e.what()).find("roxy"), std::string::npos) << e.what();
    EXPECT_EQ(proxy.tunnels(), 0);
    EXPECT_TRUE(proxy.asked().empty());
}

TEST_F(HttpProxyTest, DesktopSettingsThroughLibproxy) {
    // GNOME's proxy settings in a keyfile under the test's own home: libproxy's GNOME module
    // reads them through its helper, which the session type selects.
    const test::TempHome home;
    const std::string config = (home.path() / ".config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("DESKTOP_SESSION", "gnome", 1);
    const auto set = [](const std::string& args) {
        ASSERT_EQ(std::system(("gsettings set org.gnome.system.proxy" + args + " >/dev/null").c_str()), 0)
            << args;
    };
    set(" mode manual");
    set(".https host 127.0.0.1");
    set(".https port " + std::to_string(proxy.port()));
    set(" ignore-hosts \"['localhost', '*.example.org']\"");
    ASSERT_TRUE(std::filesystem::exists(config + "/glib-2.0/settings/keyfile"));

    http::set_proxy_resolver(platform::system_proxy_resolver());
    EXPECT_EQ(http::get(myself()).status, 200);
    EXPECT_EQ(proxy.tunnels(), 1);
    EXPECT_EQ(proxy.asked(), std::vector<std::string>{HIDDEN});

    // The desktop's ignored hosts go direct (which fails here: only the proxy knows the way).
    // libproxy's helper follows the change on its own; the client asks again once its cache
    // is dropped.
    set(" ignore-hosts \"['localhost', '*." + std::string(PRIMARY_DOMAIN) + "']\"");
    const auto resolve = platform::system_proxy_resolver();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!resolve("https://" + HOST + "/").proxy.empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    http::forget_proxies();
    const Error e = test::failure_of([] { http::get(myself()); });
    EXPECT_EQ(e.category(), ErrorCategory::Network) << e.what();
    EXPECT_EQ(proxy.asked().size(), 1u);
}

TEST_F(HttpProxyTest, AProxyThatFailsIsNamedAndTheKeyAndItsPasswordStayOut) {
    const test::ClosedPort closed;
    const std::string name = proxy.address();
    const struct Case {
        const char* what;
        int refuse;
        std::string proxy_url;
        std::string named;
        std::string says;
    } cases[] = {
        {"refused", 403, "http://" + name, name, "refused the tunnel to " + HOST + ": 403 Forbidden"},
        {"sign-in", 407, "http://user:pass-7f3a@" + name, name,
         "asks for a sign-in it did not accept to " + HOST + ": 407 Proxy Authentication Required"},
        {"not listening", 0, "http://127.0.0.1:" + std::to_string(closed.port()),
         "127.0.0.1:" + std::to_string(closed.port()), "cannot be reached"},
        {"name not found", 0, "http://proxy.invalid:3128", "proxy.invalid:3128", "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LogLines log;
        proxy.refuse(c.refuse);
        use_proxy_variable(c.proxy_url);
        const Error e = test::failure_of([] { http::get(myself()); });
        const std::string text = e.what();
        EXPECT_EQ(e.category(), ErrorCategory::Proxy) << text;
        EXPECT_EQ(text.rfind("Proxy " + c.named + " " + c.says, 0), 0u) << text;
        EXPECT_EQ(http::proxy_named_in(text), c.named);
        EXPECT_EQ(text.find(test::API_KEY), std::string::npos) << text;
        EXPECT_EQ(text.find("pass-7f3a"), std::string::npos) << text;
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(test::API_KEY), std::string::npos) << line;
            EXPECT_EQ(line.find("pass-7f3a"), std::string::npos) << line;
        }

        // What the pass makes of it, and what the user reads.
        const Failure f = classify(std::make_exception_ptr(e), RequestKind::IssueList);
        EXPECT_EQ(f.fault, FaultKind::ProxyFailed);
        health::State state;
        state.kind = f.fault;
        state.detail = f.detail;
        EXPECT_EQ(ui::health_texts::fault({test::SPACE, {}}, state, false).toStdString(),
                  "プロキシ " + c.named + " を経由して接続できません");
    }
    EXPECT_EQ(proxy.tunnels(), 0);
}

} // namespace
} // namespace kanvio
