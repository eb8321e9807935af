// Checked with OpenSSL rather than through a chain engine of the system's:
// the same verdict as the default back end, which reads the same file, and
// one that Wine's crypt32 gives as well.
#include "transport/win32/CAFileCheck.h"

#include "platform/Exception.h"
#include "platform/OpenFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <vector>

namespace cu {

namespace {

// A CA bundle of every public CA is a few hundred KiB.
constexpr size_t kMaxCAFileSize = 16u << 20;
// More certificates than any server sends in one handshake.
constexpr int kMaxChainCertificates = 16;

struct TX509Free {
    void operator()(X509* c) const { X509_free(c); }
};
using TX509 = std::unique_ptr<X509, TX509Free>;

struct TStackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

struct TStoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};

TX509 Decode(PCCERT_CONTEXT c) {
    const unsigned char* p = c->pbCertEncoded;
    return TX509(d2i_X509(nullptr, &p, static_cast<long>(c->cbCertEncoded)));
}

// The host of a URL as a certificate names it: an address without the
// brackets of an IPv6 literal.
std::string Bare(const std::string& host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

struct TfxCAFileCheck::TTrust {
    std::once_flag Loaded;
    X509_STORE* Store = nullptr;
    std::string Problem; // why the file gives no trust; empty when it does
    ~TTrust() { X509_STORE_free(Store); }
};

TfxCAFileCheck::TfxCAFileCheck(std::string caFile)
    : FFile(std::move(caFile)), FTrust(std::make_unique<TTrust>()) {}

TfxCAFileCheck::~TfxCAFileCheck() = default;

std::optional<std::string> TfxCAFileCheck::Refusal(PCCERT_CONTEXT server,
                                                   const std::string& host) const {
    TTrust& trust = *FTrust;
    std::call_once(trust.Loaded, [&] {
        std::string pem;
        try {
            pem = ReadFileUpTo(FFile, kMaxCAFileSize);
        } catch (const Exception& e) {
            trust.Problem = "the CA file of CAFile= cannot be read: " + e.Message;
            return;
        }
        std::unique_ptr<BIO, decltype(&BIO_free)> in(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
        trust.Store = X509_STORE_new();
        int added = 0;
        while (in && trust.Store != nullptr) {
            TX509 ca(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
            if (!ca)
                break;
            if (X509_STORE_add_cert(trust.Store, ca.get()) == 1)
                ++added;
        }
        ERR_clear_error();
        if (added == 0)
            trust.Problem = "the CA file of CAFile= (" + FFile + ") holds no certificate";
    });
    if (!trust.Problem.empty())
        return trust.Problem;
    if (server == nullptr)
        return std::string("the server sent no certificate");

    TX509 leaf = Decode(server);
    if (!leaf)
        return std::string("the server's certificate cannot be read");
    // The other certificates the server sent may link it to a CA of the file.
    std::unique_ptr<STACK_OF(X509), TStackFree> untrusted(sk_X509_new_null());
    int count = 0;
    for (PCCERT_CONTEXT c = nullptr;
         server->hCertStore != nullptr && count < kMaxChainCertificates &&
         (c = CertEnumCertificatesInStore(server->hCertStore, c)) != nullptr;
         ++count) {
        if (TX509 other = Decode(c); other && X509_cmp(other.get(), leaf.get()) != 0 &&
                                     sk_X509_push(untrusted.get(), other.get()) > 0)
            other.release();
    }

    std::unique_ptr<X509_STORE_CTX, TStoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), trust.Store, leaf.get(), untrusted.get()) != 1)
        return std::string("the server's certificate cannot be checked (out of memory)");
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Keys and digests of at least 112 bits of strength, as on the default back end.
    X509_VERIFY_PARAM_set_auth_level(param, 2);
    const std::string name = Bare(host);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1)
        X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
    const int ok = X509_verify_cert(ctx.get());
    ERR_clear_error();
    if (ok == 1)
        return std::nullopt;
    const int error = X509_STORE_CTX_get_error(ctx.get());
    if (error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return "the server's certificate does not name the host " + name;
    return "the server's certificate is not vouched for by the CA file of CAFile= (" + FFile +
           "): " + X509_verify_cert_error_string(error);
}

} // namespace cu
