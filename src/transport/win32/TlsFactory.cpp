// Windows: OpenSSL is linked into the program, so the https side is made
// at once.
#include "transport/PooledHTTPSocket.h"

namespace cu {

std::unique_ptr<IfxIndyTls> CreateIndyTls(const TfxTlsSettings& Settings) {
    return CreateOpenSslTls(Settings);
}

} // namespace cu
