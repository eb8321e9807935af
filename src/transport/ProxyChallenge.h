#pragma once

// What a proxy's 407 answer offers, and the message when none of it can be
// answered.

#include "transport/HTTPClient.h"

#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Sign-on schemes, strongest first.
enum class TfxAuthScheme { Negotiate, NTLM, Digest, Basic, Other };

struct TfxProxyChallenge {
    TfxAuthScheme Scheme = TfxAuthScheme::Other;
    std::string Name; // as the proxy spelled it
    std::string Data; // token or parameters after the name; may be empty
};

// The challenges in the "Proxy-Authenticate" lines among `Headers` ("Name:
// value" lines), in the proxy's order. A value may hold several challenges
// separated by commas. Bounded: oversized values and challenges past the
// sixteenth are ignored.
std::vector<TfxProxyChallenge> ParseProxyChallenges(const TfxStrings& Headers);

// The first challenge of `Scheme`, or null.
const TfxProxyChallenge* FindChallenge(const std::vector<TfxProxyChallenge>& Challenges,
                                       TfxAuthScheme Scheme);

std::string_view SchemeName(TfxAuthScheme Scheme);

// "Negotiate, NTLM" — the schemes offered, or "no scheme".
std::string OfferedSchemes(const std::vector<TfxProxyChallenge>& Challenges);

// Why schemes that need given credentials were not used.
std::string NeedCredentialsText(const std::string& Schemes);

// The message for a 407 that could not be answered: names the proxy, what
// it offers and why none of it worked. Never holds a password.
std::string ProxyRefusalText(const std::string& Proxy, const std::string& Offered,
                             const std::string& Why);

} // namespace cu
