#pragma once
// A throw-away certificate authority and a server certificate it signed, made in memory
// when the fake starts, so tests run real TLS with real host-name checks.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace kanvio::fake {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct TlsIdentity {
    std::unique_ptr<X509, X509Free> cert; // the server's, valid for the names given
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::unique_ptr<X509, X509Free> ca;
};

// `dns_names` may hold wildcards ("*.backlog.jp"); 127.0.0.1 is always included.
TlsIdentity make_tls_identity(const std::vector<std::string>& dns_names);

// The keys are P-256: r and s of a signature are 32 bytes each at most.
inline constexpr int kP256Bytes = 32;

// Whether the ECDSA signature on `cert` has r and s of 32 significant bytes each, which every
// verifier accepts; make_tls_identity signs only such.
bool signature_has_full_width_halves(const X509& cert);

// Writes a certificate as PEM; throws std::runtime_error when it cannot.
void write_pem(const X509& cert, const std::string& path);

} // namespace kanvio::fake
