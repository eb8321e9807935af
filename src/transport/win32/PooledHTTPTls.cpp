// The default back end on Windows speaks plain HTTP only: its library has no
// TLS of the system's here, and https goes through the WinHTTP back end,
// which checks servers against the system's certificate store.
#include "transport/PooledHTTPSocket.h"

namespace cu {

namespace {

class TfxNoIndyTls : public IfxIndyTls {
public:
    TfxIndySession NewSession(const std::string& server, TfxStallWatch&, TfxProxySignOn&) override {
        throw EfxHttpError("HTTPS is not available through the default HTTP back end on "
                           "Windows: " +
                           server + "; set \"[HTTP] HttpLib=WINHTTP\" in the settings");
    }
};

} // namespace

std::unique_ptr<IfxIndyTls> CreateIndyTls(const TfxTlsSettings&) {
    return std::make_unique<TfxNoIndyTls>();
}

} // namespace cu
