/*
 * Builds a throwaway certificate chain in memory: a self-signed CA and a server certificate signed
 * by it, both on P-256 keys. make_tls_identity() drives it, with make_cert() filling in each
 * certificate and signing it last. The CA's private key is local to that call and is freed on
 * return, so no further certificate can be issued under the same CA. write_pem() exports a
 * certificate for clients to trust.
 */
#include "fake_backlog/tls_identity.hpp"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace kanvio::fake {
namespace {

std::unique_ptr<EVP_PKEY, KeyFree> make_key() {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throw std::runtime_error("fake service: key generation failed");
    return key;
}

// X509_add_ext stores a copy, so the extension made here is freed on success and on failure alike;
// freeing null is harmless.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) {
        X509_EXTENSION_free(ext);
        throw std::runtime_error("fake service: bad certificate extension " + value);
    }
    X509_EXTENSION_free(ext);
}

} // namespace

bool signature_has_full_width_halves(const X509& cert) {
    const ASN1_BIT_STRING* sig = nullptr;
    X509_get0_signature(&sig, nullptr, &cert);
    // d2i_ECDSA_SIG moves the pointer it is given, hence the local one. DER integers drop leading
    // zero bytes, so a half that starts with a zero byte counts 31 bytes instead of 32.
    const unsigned char* der = sig->data;
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, sig->length);
    if (parsed == nullptr) return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s stay owned by `parsed`, so they are measured before it is freed.
    ECDSA_SIG_get0(parsed, &r, &s);
    const bool full = BN_num_bytes(r) == kP256Bytes && BN_num_bytes(s) == kP256Bytes;
    ECDSA_SIG_free(parsed);
    return full;
}

namespace {

// Some verifiers (Wine's crypt32 among them) join r and s without padding them to the curve's
// size and split the result in the middle, so a signature whose r or s happens to start with a
// zero byte (about 1 in 128) fails there although it is valid. ECDSA signs with a fresh random
// nonce each time: signing again gives halves of full width.
void sign_for_every_verifier(X509* x, EVP_PKEY* issuer_key) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (X509_sign(x, issuer_key, EVP_sha256()) == 0) throw std::runtime_error("fake service: signing failed");
        // At about 1 failure in 128 per signature, 64 in a row will practically not happen by
        // chance.
        if (signature_has_full_width_halves(*x)) return;
    }
    throw std::runtime_error("fake service: no full-width signature in 64 attempts");
}

// A certificate for `key`, signed by `issuer` (itself when null) with `issuer_key`.
std::unique_ptr<X509, X509Free> make_cert(const char* common_name, EVP_PKEY* key, X509* issuer,
                                          EVP_PKEY* issuer_key, const std::string& alt_names) {
    std::unique_ptr<X509, X509Free> cert(X509_new());
    X509* x = cert.get();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    BIGNUM* serial = BN_new();
    BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
    BN_free(serial);
    // Valid from an hour ago, so a client whose clock runs somewhat behind still accepts it, and
    // for 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name),
                               -1, -1, 0);
    // Without an issuer the certificate names itself, which makes it the root; otherwise the CA's
    // subject is copied so that verifiers can link the two.
    X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
    const bool is_ca = issuer == nullptr;
    add_ext(x, &ctx, NID_basic_constraints, is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_ext(x, &ctx, NID_key_usage, is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    add_ext(x, &ctx, NID_subject_key_identifier, "hash");
    if (!is_ca) {
        // Taken from the issuer's subject key identifier, so the CA must already carry its own,
        // added by the line above when the CA was made.
        add_ext(x, &ctx, NID_authority_key_identifier, "keyid:always");
        add_ext(x, &ctx, NID_ext_key_usage, "serverAuth");
        add_ext(x, &ctx, NID_subject_alt_name, alt_names);
    }
    // Has to stay last: the signature covers the fields and extensions set above, and a later
    // change would invalidate it.
    sign_for_every_verifier(x, issuer_key);
    return cert;
}

} // namespace

TlsIdentity make_tls_identity(const std::vector<std::string>& dns_names) {
    TlsIdentity id;
    auto ca_key = make_key();
    id.ca = make_cert("Kanvio fake service CA", ca_key.get(), nullptr, ca_key.get(), "");
    std::string alt = "IP:127.0.0.1";
    for (const auto& n : dns_names)
        alt += ",DNS:" + n;
    id.key = make_key();
    id.cert = make_cert("Kanvio fake service", id.key.get(), id.ca.get(), ca_key.get(), alt);
    return id;
}

void write_pem(const X509& cert, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("fake service: cannot write " + path);
    const int ok = PEM_write_X509(f, &cert);
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and so that an error in flushing the buffer is reported too.
    if (std::fclose(f) != 0 || ok != 1) throw std::runtime_error("fake service: cannot write " + path);
}

} // namespace kanvio::fake
