// The Windows certificate stores as OpenSSL's trust anchors: the roots (ROOT)
// and intermediate CAs (CA) of the current user and of the machine, read
// through CryptoAPI, less what an administrator put in the untrusted
// (Disallowed) stores. Only self-signed roots become anchors: OpenSSL uses
// the other certificates of its store to build chains, never as an end.
#include "platform/win32/WinApi.h"

#include <wincrypt.h>

#include "lib/Log.h"
#include "transport/HTTPClient.h"
#include "transport/tls/TlsTrustRoots.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <set>
#include <string>

namespace cu {

namespace {

struct TStoreCloser {
    void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
using TStore = std::unique_ptr<void, TStoreCloser>;

struct TX509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

constexpr DWORD Locations[] = {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE};

// A store that does not exist holds nothing to trust: null then.
TStore OpenStore(DWORD location, const wchar_t* name) {
    return TStore(
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                        location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, name));
}

// Calls `each` with the encoded form of every certificate of the store.
template <class Each> void ForEachCertificate(HCERTSTORE store, Each each) {
    // Each call frees the context passed in; the last one returns null.
    for (PCCERT_CONTEXT c = nullptr; (c = ::CertEnumCertificatesInStore(store, c)) != nullptr;)
        each(std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded));
}

std::set<std::string> Disallowed() {
    std::set<std::string> out;
    for (DWORD location : Locations)
        if (TStore store = OpenStore(location, L"Disallowed"))
            ForEachCertificate(store.get(), [&](std::string der) { out.insert(std::move(der)); });
    return out;
}

} // namespace

void TrustSystemRoots(Poco::Net::Context& context) {
    X509_STORE* trust = SSL_CTX_get_cert_store(context.sslContext());
    if (trust == nullptr)
        throw EfxHttpError("HTTP (INDY): the TLS context has no certificate store");
    const std::set<std::string> disallowed = Disallowed();
    int added = 0, skipped = 0;
    for (DWORD location : Locations) {
        for (const wchar_t* name : {L"ROOT", L"CA"}) {
            TStore store = OpenStore(location, name);
            if (!store)
                continue;
            ForEachCertificate(store.get(), [&](const std::string& der) {
                if (disallowed.contains(der)) {
                    ++skipped;
                    return;
                }
                auto* p = reinterpret_cast<const unsigned char*>(der.data());
                std::unique_ptr<X509, TX509Free> cert(
                    d2i_X509(nullptr, &p, static_cast<long>(der.size())));
                // One the store cannot take (or already holds) is left out.
                if (cert && X509_STORE_add_cert(trust, cert.get()) == 1)
                    ++added;
            });
        }
    }
    WriteLog("HTTP (INDY): " + std::to_string(added) +
             " certificates of the Windows certificate stores (ROOT, CA) taken for server "
             "checks, " +
             std::to_string(skipped) + " left out as untrusted");
}

} // namespace cu
