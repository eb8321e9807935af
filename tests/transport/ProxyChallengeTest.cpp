// What a proxy's 407 offers, as proxies write it.

#include "transport/ProxyChallenge.h"

#include <gtest/gtest.h>

using namespace cu;

namespace {

std::string Describe(const std::vector<TfxProxyChallenge>& challenges) {
    std::string out;
    for (const auto& c : challenges)
        out += "[" + c.Name + "|" + c.Data + "]";
    return out;
}

TEST(ProxyChallenge, ParsedFromTheHeaderLines) {
    struct Case {
        TfxStrings Headers;
        std::string Expected;
    };
    const Case cases[] = {
        {{"Proxy-Authenticate: Negotiate", "proxy-authenticate: NTLM"}, "[Negotiate|][NTLM|]"},
        // Several challenges in one line; commas inside quotes stay.
        {{"Proxy-Authenticate: Digest realm=\"a, b\", nonce=\"n\", qop=\"auth\", Basic "
          "realm=\"x\""},
         "[Digest|realm=\"a, b\", nonce=\"n\", qop=\"auth\"][Basic|realm=\"x\"]"},
        // A token with padding is data, not a parameter.
        {{"Proxy-Authenticate: NTLM TlRMTVNTUAACAAAA=="}, "[NTLM|TlRMTVNTUAACAAAA==]"},
        {{"Proxy-Authenticate:   Basic   realm=\"x\"  "}, "[Basic|realm=\"x\"]"},
        // Other headers, empty elements and parameters before any scheme are no challenge.
        {{"WWW-Authenticate: Basic", "Proxy-Authenticate: , realm=\"x\",", "Proxy-Authenticate"},
         ""},
        {{"Proxy-Authenticate: Bearer realm=\"r\", Kerberos"}, "[Bearer|realm=\"r\"][Kerberos|]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(ParseProxyChallenges(c.Headers)), c.Expected) << c.Headers.front();

    const auto offered = ParseProxyChallenges(
        {"Proxy-Authenticate: basic realm=\"x\", NEGOTIATE", "Proxy-Authenticate: Bearer"});
    EXPECT_EQ(OfferedSchemes(offered), "Basic, Negotiate, Bearer");
    ASSERT_NE(FindChallenge(offered, TfxAuthScheme::Negotiate), nullptr);
    EXPECT_EQ(FindChallenge(offered, TfxAuthScheme::NTLM), nullptr);
    EXPECT_EQ(OfferedSchemes({}), "no scheme");
}

TEST(ProxyChallenge, HostileHeadersAreBounded) {
    TfxStrings many;
    for (int i = 0; i < 100; ++i)
        many.push_back("Proxy-Authenticate: Basic realm=\"" + std::to_string(i) + "\"");
    EXPECT_EQ(ParseProxyChallenges(many).size(), 16u);
    EXPECT_TRUE(ParseProxyChallenges(
                    {"Proxy-Authenticate: Basic realm=\"" + std::string(20000, 'x') + "\""})
                    .empty());
    // An unclosed quote ends the value; nothing is read past it.
    EXPECT_EQ(Describe(ParseProxyChallenges({"Proxy-Authenticate: Digest realm=\"a, b"})),
              "[Digest|realm=\"a, b]");
}

} // namespace
