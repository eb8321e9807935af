#pragma once

// Proxy sign-on choices of the libcurl back end: which schemes a request
// allows, in the same order of strength as the default back end, and what
// a refusal says.

#include "transport/GSSNegotiate.h"
#include "transport/HTTPClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace cu {

struct TfxCurlProxyChoice {
    unsigned long Schemes = 0;               // CURLAUTH_* bits
    const TfxKerberosLogin* Login = nullptr; // the given user's ticket for Negotiate
    // No credentials at all: to learn the proxy's offer before a given
    // password goes anywhere, or after the KDC refused it.
    bool WithoutCredentials = false;
};

class TfxCurlProxySignOn {
public:
    // The schemes a proxy offered last time (CURLAUTH_* bits), 0 when unknown.
    unsigned long Known(const TfxHttpRequestParams& p);
    void Learn(const TfxHttpRequestParams& p, unsigned long Offered);

    // Integrated sign-on: Negotiate from the user's ticket. Given
    // credentials: the strongest offered of Negotiate (a ticket got with the
    // password), NTLM, Digest, Basic; none while the offer is unknown, and
    // none when Negotiate is offered and the KDC refused the password.
    TfxCurlProxyChoice Choose(const TfxHttpRequestParams& p, unsigned long Offered);

    // The message for a 407 that stays unanswered; `Headers` are its lines.
    std::string RefusalText(const TfxHttpRequestParams& p, const TfxStrings& Headers);

private:
    struct TLogin {
        std::unique_ptr<TfxKerberosLogin> Login;
        std::string Problem;
        bool Refused = false; // the KDC refused the password itself
    };
    const TLogin& LoginFor(const TfxHttpRequestParams& p);

    std::mutex FLock;
    std::map<std::string, unsigned long> FOffers;
    // One Kerberos login per user and password; kept, as a failed one is,
    // so the KDC is not asked on every request.
    std::map<std::pair<std::string, std::string>, TLogin> FLogins;
};

} // namespace cu
