// Kerberos sign-on at a proxy through the default back end is the POSIX
// form of integrated sign-on; on Windows the WINHTTP back end signs on with
// the system's own. Refusing here lets the sign-on fall back to the other
// schemes the proxy offers, with this reason in the refusal text.
#include "transport/GSSNegotiate.h"

#include "transport/HTTPClient.h"

namespace cu {

namespace {

[[noreturn]] void RaiseNotHere() {
    throw EfxHttpError("Kerberos (Negotiate) sign-on at a proxy is not available through the "
                       "default HTTP back end on Windows; \"[HTTP] HttpLib=WINHTTP\" signs on "
                       "with the system's own");
}

} // namespace

struct TfxNegotiate::State {};

TfxKerberosLogin::TfxKerberosLogin(const std::string&, const std::string&) {
    RaiseNotHere();
}

TfxKerberosLogin::~TfxKerberosLogin() = default;

TfxNegotiate::TfxNegotiate(const std::string&, const TfxKerberosLogin*) {
    RaiseNotHere();
}

TfxNegotiate::~TfxNegotiate() = default;

std::string TfxNegotiate::Step(std::string_view) {
    RaiseNotHere();
}

} // namespace cu
