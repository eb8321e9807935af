#pragma once

// Sign-on at an authenticating proxy for one pooled client of the default
// back end: answers the proxy's 407 challenges with the strongest scheme it
// can, and signs the later requests of the same client without a new round
// trip where the scheme allows it.

#include "transport/HTTPClient.h"

#include <memory>
#include <string>

namespace Poco::Net {
class HTTPRequest;
}

namespace cu {

class TfxProxySignOn {
public:
    TfxProxySignOn();
    ~TfxProxySignOn();
    TfxProxySignOn(const TfxProxySignOn&) = delete;
    TfxProxySignOn& operator=(const TfxProxySignOn&) = delete;

    // The proxy and credentials of the next request; a change drops what was
    // agreed with the proxy before. `Auto`: the logged-on user's Kerberos
    // ticket only.
    void Configure(const std::string& Host, const std::string& Display, bool Auto,
                   const std::string& User, const std::string& Password);
    // A request (or a tunnel) begins: its rounds are counted afresh.
    void BeginRequest();
    // Adds the proxy credentials to a request about to be sent.
    void Authorize(Poco::Net::HTTPRequest& Request);
    // The proxy answered 407 with these header lines: true when the request
    // should be sent again; false when it cannot be answered, and
    // `RefusalText` says why.
    bool Challenge(const TfxStrings& Headers);
    std::string RefusalText() const;

private:
    struct State;
    std::unique_ptr<State> F;
};

} // namespace cu
