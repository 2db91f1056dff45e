// What a toast's click hands back from outside the program: only the program's own addresses
// are opened, a refused one is logged without what may be secret in it, and one click that
// arrives twice opens once. Built on Linux and, among the Windows tests, for Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "platform/toast_activation.hpp"

using kanvio::Workspace;
using kanvio::platform::address_for_log;
using kanvio::platform::is_own_address;
using kanvio::platform::RepeatFilter;

namespace {

std::vector<Workspace> spaces() {
    Workspace a;
    a.space = "acme";
    a.domain = kanvio::PRIMARY_DOMAIN;
    Workspace b;
    b.space = "other-team";
    b.domain = kanvio::SECONDARY_DOMAIN;
    return {a, b};
}

std::string on(const std::string& host_and_rest) {
    return "https://" + host_and_rest;
}

} // namespace

TEST(ToastActivation, OpensOnlyTheProgramsOwnAddresses) {
    const std::string primary = kanvio::PRIMARY_DOMAIN, secondary = kanvio::SECONDARY_DOMAIN;
    struct Case {
        const char* what;
        std::string address;
        bool own;
    };
    const std::vector<Case> cases{
        {"an issue of a configured space", on("acme." + primary + "/view/WEB-12"), true},
        {"a comment of it", on("acme." + primary + "/view/WEB-12#comment-99"), true},
        {"the other service domain", on("acme." + secondary + "/view/WEB-12"), true},
        {"the host in capitals", on("ACME." + primary + "/view/WEB-1"), true},
        {"the host alone", on("other-team." + secondary), true},
        {"the unread list", "kanvio:unread", true},
        {"the settings", "kanvio:settings", true},
        {"another of the program's scheme", "kanvio:quit", false},
        {"the unread list with more after it", "kanvio:unread?x", false},
        {"a space not configured", on("stranger." + primary + "/view/X-1"), false},
        {"a configured space on another domain", on("acme.example.com/view/WEB-1"), false},
        {"the service domain with the space's name after it", on(primary + ".acme/view/WEB-1"), false},
        {"a host that only starts like the space's", on("acme." + primary + ".evil.example/x"), false},
        {"a user before the host", on("me@acme." + primary + "/view/WEB-1"), false},
        {"a port", on("acme." + primary + ":8443/view/WEB-1"), false},
        {"plain http", "http://acme." + primary + "/view/WEB-1", false},
        {"a file", "file:///C:/Windows/System32/calc.exe", false},
        {"a program's path", "C:\\Windows\\System32\\calc.exe", false},
        {"a space in it", on("acme." + primary + "/view/WEB-1 --flag"), false},
        {"a quote in it", on("acme." + primary + "/view/\"WEB-1"), false},
        {"a backslash in it", on("acme." + primary + "\\@evil.example/"), false},
        {"a byte beyond ASCII", on("acme." + primary + "/view/\xe3\x81\x82"), false},
        {"nothing", "", false},
    };
    const auto workspaces = spaces();
    for (const auto& c : cases)
        EXPECT_EQ(is_own_address(c.address, workspaces), c.own) << c.what << ": " << c.address;
    EXPECT_FALSE(is_own_address(on("acme." + primary + "/view/WEB-12"), {})) << "no space configured";
}

TEST(ToastActivation, TheLogGetsSchemeAndHostOnly) {
    struct Case {
        std::string address;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"https://user:secret@evil.example/path?apiKey=abc", "https://evil.example (48 bytes)"},
        {"https://evil.example/?apiKey=abc#x", "https://evil.example (34 bytes)"},
        {"file:///C:/secret.txt", "file:// (21 bytes)"},
        {"mailto:someone@example.com", "mailto: (26 bytes)"},
        {"just words with apiKey=abc", "(not an address, 26 bytes)"},
        {"https://host\"quoted/", "https: (20 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string logged = address_for_log(c.address);
        EXPECT_EQ(logged, c.logged) << c.address;
        EXPECT_EQ(logged.find("secret"), std::string::npos);
        EXPECT_EQ(logged.find("apiKey"), std::string::npos);
    }
    EXPECT_LE(address_for_log("https://" + std::string(500, 'a') + "/").size(), 100u);
}

TEST(ToastActivation, OneClickReportedTwiceOpensOnce) {
    using namespace std::chrono_literals;
    RepeatFilter filter(3s);
    const RepeatFilter::Clock::time_point t0{};
    EXPECT_TRUE(filter.first("https://a/1", t0));
    EXPECT_FALSE(filter.first("https://a/1", t0 + 100ms)) << "the toast's event and its activator";
    EXPECT_TRUE(filter.first("https://a/2", t0 + 200ms)) << "another address is another click";
    EXPECT_FALSE(filter.first("https://a/1", t0 + 2900ms));
    EXPECT_TRUE(filter.first("https://a/1", t0 + 3100ms)) << "a later click on the same issue opens again";
}
