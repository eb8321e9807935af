// The distribution's CA store, where OpenSSL was built to find it.
#include "transport/tls/TlsTrustRoots.h"

#include "transport/HTTPClient.h"

#include <openssl/ssl.h>

namespace cu {

void TrustSystemRoots(Poco::Net::Context& context) {
    if (SSL_CTX_set_default_verify_paths(context.sslContext()) != 1)
        throw EfxHttpError("HTTP (INDY): the system's CA store cannot be read");
}

} // namespace cu
