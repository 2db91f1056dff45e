// The HTTPS client (libcurl with Schannel) against the fake service, which runs on the
// build machine and listens on loopback: TLS through Windows, with the real host names.
// scripts/build-windows starts the service and passes its address and CA in
// KANVIO_FAKE_CONNECT_TO and KANVIO_FAKE_CA_FILE.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/base/error.hpp"
#include "core/service/http_client.hpp"
#include "support/errors.hpp"

namespace {

using namespace std::chrono_literals;

const char* SPACE_HOST = "https://demo.backlog.jp";
const char* KEY = "demo-api-key-0001";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

kanvio::http::Request myself(const std::string& key = KEY) {
    kanvio::http::Request r;
    r.url = std::string(SPACE_HOST) + "/api/v2/users/myself";
    r.query = {{"apiKey", key}};
    r.timeout = 5s;
    r.secret = key;
    return r;
}

class HttpsClient : public ::testing::Test {
protected:
    void SetUp() override {
        connect_to = env("KANVIO_FAKE_CONNECT_TO");
        ca_file = env("KANVIO_FAKE_CA_FILE");
        ASSERT_FALSE(connect_to.empty() || ca_file.empty())
            << "start the fake service and set KANVIO_FAKE_CONNECT_TO and KANVIO_FAKE_CA_FILE";
    }
    void TearDown() override { kanvio::http::set_transport_override({}); }
    std::string connect_to, ca_file;
};

// Wine's Schannel accepts any server certificate unless the program checks the chain itself
// (libcurl does so only with a CA file); Windows checks it against its store.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The CA's certificate (DER) from its PEM file.
std::vector<BYTE> ca_certificate(const std::string& pem_file) {
    std::ifstream in(pem_file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string pem = s.str();
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    return der;
}

} // namespace

TEST_F(HttpsClient, AnswersThroughTheTrustedTestCa) {
    kanvio::http::set_transport_override({connect_to, ca_file});
    const auto r = kanvio::http::get(myself());
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"userId\":\"yamada\""), std::string::npos) << r.body;
    EXPECT_EQ(r.address, "https://demo.backlog.jp/api/v2/users/myself");
}

TEST_F(HttpsClient, ARefusedKeyIsAStatusErrorThatNeverNamesTheKey) {
    kanvio::http::set_transport_override({connect_to, ca_file});
    const kanvio::Error e = kanvio::test::failure_of([] { kanvio::http::get(myself("WRONG-KEY-123")); });
    EXPECT_EQ(e.category(), kanvio::ErrorCategory::HttpStatus);
    EXPECT_EQ(std::string(e.what()).find("WRONG-KEY-123"), std::string::npos) << e.what();
}

TEST_F(HttpsClient, AServerTheSystemDoesNotTrustIsRefused) {
    if (under_wine()) GTEST_SKIP() << "Wine's Schannel does not check server certificates on its own";
    // Only the loopback address, no CA: the Windows store does not know the test CA.
    kanvio::http::set_transport_override({connect_to, ""});
    const kanvio::Error e = kanvio::test::failure_of([] { kanvio::http::get(myself()); });
    EXPECT_EQ(e.category(), kanvio::ErrorCategory::Network) << e.what();
}

TEST_F(HttpsClient, ACaInTheWindowsCertificateStoreIsTrusted) {
    const std::vector<BYTE> der = ca_certificate(ca_file);
    ASSERT_FALSE(der.empty());
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 &added));
    kanvio::http::set_transport_override({connect_to, ""});
    long status = 0;
    std::string failure;
    try {
        status = kanvio::http::get(myself()).status;
    } catch (const kanvio::Error& e) {
        failure = e.what();
    }
    CertDeleteCertificateFromStore(added); // frees `added` too
    CertCloseStore(root, 0);
    EXPECT_EQ(status, 200) << failure;
}
