// The system proxy on Windows: the user's Internet Settings in HKCU, read through WinHTTP,
// lead the HTTPS client through the CONNECT proxy of the tests (which runs on the build
// machine beside the fake service) to the service, which is reachable through it only: the
// proxy stands in for a name nothing else resolves. scripts/build-windows starts both and
// passes KANVIO_FAKE_CONNECT_TO, KANVIO_FAKE_CA_FILE, KANVIO_PROXY_ADDRESS and
// KANVIO_PROXY_HIDDEN (the name the proxy resolves to the fake service).
//
// The settings are written as Windows keeps them: the connection settings blob
// (Connections\DefaultConnectionSettings), which WinHTTP reads, and ProxyEnable, ProxyServer
// and ProxyOverride beside it, which WinINet reads. The user's own values are put back.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <curl/curl.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/service/http_client.hpp"
#include "core/service/proxy.hpp"
#include "platform/system_proxy.hpp"
#include "support/errors.hpp"

namespace {

using namespace std::chrono_literals;

const wchar_t* const SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const char* const SPACE_HOST = "demo.backlog.jp";

// The flags of the connection settings blob.
constexpr DWORD DIRECT = 1, MANUAL_PROXY = 2, PAC_ADDRESS = 4;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::wstring wide(const std::string& s) {
    return {s.begin(), s.end()}; // ASCII only here
}

// One registry value as it was, to put back.
struct SavedValue {
    std::wstring key, name;
    std::optional<std::vector<BYTE>> data;
    DWORD type = 0;

    static SavedValue read(const wchar_t* key, const wchar_t* name) {
        SavedValue v{key, name, std::nullopt, 0};
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &v.type, nullptr, &size) ==
            ERROR_SUCCESS) {
            std::vector<BYTE> bytes(size);
            if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &v.type, bytes.data(), &size) ==
                ERROR_SUCCESS) {
                bytes.resize(size);
                v.data = std::move(bytes);
            }
        }
        return v;
    }
    void restore() const {
        if (data)
            RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type, data->data(),
                            static_cast<DWORD>(data->size()));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
    }
};

void put(std::vector<BYTE>& out, DWORD v) {
    const auto* p = reinterpret_cast<const BYTE*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}
void put(std::vector<BYTE>& out, const std::string& s) {
    put(out, static_cast<DWORD>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// What the Internet Settings dialog writes: the blob, and the WinINet values.
void write_settings(DWORD flags, const std::string& proxy, const std::string& bypass,
                    const std::string& pac) {
    std::vector<BYTE> blob;
    put(blob, 0x46); // the blob's version
    put(blob, 1);    // its change counter
    put(blob, flags);
    put(blob, proxy);
    put(blob, bypass);
    put(blob, pac);
    blob.resize(blob.size() + 32, 0); // the automatic detection's own state, unused here
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, CONNECTIONS, L"DefaultConnectionSettings", REG_BINARY,
                              blob.data(), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    const DWORD enable = (flags & MANUAL_PROXY) != 0 ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, SETTINGS, L"ProxyEnable", REG_DWORD, &enable, sizeof enable);
    const std::wstring server = wide(proxy), override_list = wide(bypass);
    RegSetKeyValueW(HKEY_CURRENT_USER, SETTINGS, L"ProxyServer", REG_SZ, server.c_str(),
                    static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_CURRENT_USER, SETTINGS, L"ProxyOverride", REG_SZ, override_list.c_str(),
                    static_cast<DWORD>((override_list.size() + 1) * sizeof(wchar_t)));
}

// A plain request to the proxy's own control routes ("/tunnels", "/refuse/403"): the body.
std::string control(const std::string& proxy, const std::string& path) {
    const auto colon = proxy.rfind(':');
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(proxy.substr(0, colon).c_str(), proxy.substr(colon + 1).c_str(), &hints, &found) != 0)
        return {};
    const SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    std::string reply;
    if (s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        send(s, request.c_str(), static_cast<int>(request.size()), 0);
        char buffer[4096];
        for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    if (s != INVALID_SOCKET) closesocket(s);
    freeaddrinfo(found);
    const auto body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

int tunnels(const std::string& proxy) {
    return std::atoi(control(proxy, "/tunnels").c_str());
}

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

kanvio::http::Request myself() {
    kanvio::http::Request r;
    r.url = std::string("https://") + SPACE_HOST + "/api/v2/users/myself";
    r.query = {{"apiKey", "demo-api-key-0001"}};
    r.timeout = 5s;
    r.secret = "demo-api-key-0001";
    return r;
}

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        proxy = env("KANVIO_PROXY_ADDRESS");
        hidden = env("KANVIO_PROXY_HIDDEN");
        ca_file = env("KANVIO_FAKE_CA_FILE");
        ASSERT_FALSE(proxy.empty() || hidden.empty() || ca_file.empty())
            << "start the fake service and the CONNECT proxy; set KANVIO_PROXY_ADDRESS, KANVIO_PROXY_HIDDEN "
               "and "
               "KANVIO_FAKE_CA_FILE";
        for (const char* name :
             {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            _putenv_s(name, "");
        for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
            saved.push_back(SavedValue::read(SETTINGS, name));
        saved.push_back(SavedValue::read(CONNECTIONS, L"DefaultConnectionSettings"));
        kanvio::http::set_proxy_resolver(kanvio::platform::system_proxy_resolver());
        // The service's address is one only the proxy resolves; the TLS name stays the real one.
        kanvio::http::set_transport_override({hidden, ca_file, true});
    }
    void TearDown() override {
        for (const SavedValue& v : saved)
            v.restore();
        kanvio::http::set_transport_override({});
        kanvio::http::set_proxy_resolver({});
        control(proxy, "/refuse/0");
        WSACleanup();
    }
    std::string proxy, hidden, ca_file;
    std::vector<SavedValue> saved;
};

TEST_F(SystemProxy, CurlCanSignInToAProxyWithTheSessionsCredentials) {
    // Negotiate and NTLM through SSPI: the user's own sign-in, no password of ours.
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    EXPECT_NE(v->features & CURL_VERSION_SSPI, 0);
    EXPECT_NE(v->features & CURL_VERSION_NTLM, 0);
    EXPECT_NE(v->features & CURL_VERSION_SPNEGO, 0);
}

TEST_F(SystemProxy, InternetSettingsLeadThroughTheProxyToTheService) {
    write_settings(DIRECT | MANUAL_PROXY, proxy, "<local>;*.example.org", "");
    const kanvio::http::ProxyChoice choice =
        kanvio::platform::system_proxy_resolver()("https://demo.backlog.jp/");
    EXPECT_EQ(choice.proxy, "http://" + proxy);
    EXPECT_EQ(choice.no_proxy, ".example.org,localhost,127.0.0.1,::1");
    EXPECT_TRUE(choice.sign_in);
    // The bypass list sends its hosts direct.
    EXPECT_EQ(kanvio::platform::system_proxy_resolver()("https://wiki.example.org/").proxy, "");

    const int before = tunnels(proxy);
    const auto r = kanvio::http::get(myself());
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"userId\":\"yamada\""), std::string::npos) << r.body;
    EXPECT_EQ(tunnels(proxy), before + 1);
}

TEST_F(SystemProxy, WithoutTheProxyTheServiceCannotBeReached) {
    write_settings(DIRECT, "", "", "");
    EXPECT_EQ(kanvio::platform::system_proxy_resolver()("https://demo.backlog.jp/").proxy, "");
    const int before = tunnels(proxy);
    const kanvio::Error e = kanvio::test::failure_of([] { kanvio::http::get(myself()); });
    EXPECT_EQ(e.category(), kanvio::ErrorCategory::Network) << e.what();
    EXPECT_EQ(tunnels(proxy), before);
}

TEST_F(SystemProxy, ARefusingProxyIsNamed) {
    write_settings(DIRECT | MANUAL_PROXY, proxy, "", "");
    for (const char* status : {"403", "407"}) {
        SCOPED_TRACE(status);
        control(proxy, std::string("/refuse/") + status);
        const kanvio::Error e = kanvio::test::failure_of([] { kanvio::http::get(myself()); });
        EXPECT_EQ(e.category(), kanvio::ErrorCategory::Proxy) << e.what();
        EXPECT_EQ(kanvio::http::proxy_named_in(e.what()), proxy) << e.what();
        EXPECT_NE(std::string(e.what()).find(status), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("demo-api-key-0001"), std::string::npos) << e.what();
    }
}

TEST_F(SystemProxy, APacAddressIsAskedPerHost) {
    // WinHttpGetProxyForUrl fetches the PAC file (the proxy serves one naming itself) and runs it.
    write_settings(DIRECT | PAC_ADDRESS, "", "", "http://" + proxy + "/proxy.pac");
    const kanvio::http::ProxyChoice choice =
        kanvio::platform::system_proxy_resolver()("https://demo.backlog.jp/");
    EXPECT_EQ(choice.proxy, "http://" + proxy);
    const int before = tunnels(proxy);
    EXPECT_EQ(kanvio::http::get(myself()).status, 200);
    EXPECT_EQ(tunnels(proxy), before + 1);
    if (under_wine()) RecordProperty("note", "PAC evaluated by Wine's jsproxy");
}

} // namespace
