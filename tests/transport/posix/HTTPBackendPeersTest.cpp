// Both back ends through tinyproxy and against a TLS server of a test CA.

#include "lib/MemIniFile.h"
#include "transport/HTTPBackendFixture.h"
#include "transport/HTTPConnection.h"
#include "transport/posix/LocalPeers.h"

using namespace cu;
using namespace cutest;

namespace {

// One request object serves the whole test. A form post with the right credentials passes the
// proxy first, then two GETs with bad ones must be refused by the proxy itself, which the server's
// own request count confirms at the end.
TEST_P(HttpLibTest, ProxyWithBasicAuthentication) {
    LoopbackServer server(
        [](const SeenRequest& req, auto& resp) { Reply(resp, "via:" + req.Uri); });
    Tinyproxy proxy("cuuser", "s3cret");
    auto request = Request();
    request->SetProxyServer("127.0.0.1");
    request->SetProxyPort(std::to_string(proxy.Port));
    request->SetProxyAutoAuth(false);
    request->SetProxyUserName("cuuser");
    request->SetProxyPassword("s3cret");
    IfxHttpResponsePtr r;
    ASSERT_TRUE(request->PostForm(server.Url("/p"), "a=1", "", r));
    EXPECT_EQ(Body(*r), "via:/p");
    EXPECT_EQ(server.Last().Body, "a=1");

    // One refused sign-on. The user name stays "cuuser" in both cases: the first turns automatic
    // sign-on on with an empty password, the second turns it off and gives a wrong password.
    struct Refusal {
        bool Auto;
        const char* Password;
    };
    for (const Refusal& c : {Refusal{true, ""}, Refusal{false, "wrong"}}) {
        request->SetProxyAutoAuth(c.Auto);
        request->SetProxyPassword(c.Password);
        // The back ends report a refusal differently. The Indy one raises EfxProtocolError with
        // the status as its ErrorCode, while the other returns false from Get and leaves the
        // status in the response.
        if (IsIndy(GetParam())) {
            try {
                request->Get(server.Url("/p"), "", r);
                ADD_FAILURE() << "proxy let an unauthenticated request through";
            } catch (const EfxProtocolError& e) {
                EXPECT_TRUE(e.ErrorCode == 407 || e.ErrorCode == 401) << e.Message;
            }
        } else {
            EXPECT_FALSE(request->Get(server.Url("/p"), "", r));
            // tinyproxy refuses with 401 rather than 407.
            EXPECT_TRUE(r->StatusCode() == 407 || r->StatusCode() == 401) << r->StatusCode();
        }
    }
    // The one request seen is the first post; a count of 3 would mean that both refused GETs had
    // reached the server.
    EXPECT_EQ(server.Seen().size(), 1u);
}

// Trust is tried three ways against one server: with the test CA's file, with default settings,
// and with a CA file that does not exist. Only the first may exchange data, directly and then
// through the proxy.
TEST_P(HttpLibTest, TlsServerVerifiedAgainstTheConfiguredOrSystemStore) {
    TestPki pki;
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "secure"); },
                          pki.Listen());
    IfxHttpResponsePtr r;
    auto trusting = Request(TfxTlsSettings{pki.CAFile});
    ASSERT_TRUE(trusting->Get(server.Url("/s"), "", r));
    EXPECT_EQ(Body(*r), "secure");

    Tinyproxy proxy("cuuser", "s3cret");
    trusting->SetProxyServer("127.0.0.1");
    trusting->SetProxyPort(std::to_string(proxy.Port));
    trusting->SetProxyUserName("cuuser");
    trusting->SetProxyPassword("s3cret");
    // The same request object now goes through the proxy. The server's certificate still has to be
    // accepted at the far end, and the posted body must arrive there intact.
    ASSERT_TRUE(trusting->PostForm(server.Url("/tunnel"), "t=1", "", r));
    EXPECT_EQ(server.Last().Body, "t=1");

    auto systemStore = Request();
    try {
        systemStore->Get(server.Url("/s"), "", r);
        FAIL() << "a certificate of an unknown CA was accepted";
    } catch (const EfxHttpError& e) {
        // A rejected certificate must not be classed as a lost connection, since the server did
        // answer; the message has to speak of the certificate instead.
        EXPECT_FALSE(systemStore->SameError(e, fxErrNoConnection)) << e.Message;
        EXPECT_NE(e.Message.find("certificate"), std::string::npos) << e.Message;
    }
    // A CA file that is not there trusts nobody, and the message names it.
    try {
        Request(TfxTlsSettings{pki.CAFile + ".missing"})->Get(server.Url("/s"), "", r);
        FAIL() << "a server was accepted without its CA file";
    } catch (const EfxHttpError& e) {
        EXPECT_NE(e.Message.find(pki.CAFile + ".missing"), std::string::npos) << e.Message;
    }
    // The two requests are "/s" and "/tunnel" from the trusting client. The two refused clients
    // fail before any request is sent, so they add nothing.
    EXPECT_EQ(server.Seen().size(), 2u);
}

// The name is checked for a server on this machine too.
TEST_P(HttpLibTest, TlsServerOfAnotherNameRefused) {
    TestPki pki("DNS:elsewhere.invalid");
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "secure"); },
                          pki.Listen());
    IfxHttpResponsePtr r;
    try {
        Request(TfxTlsSettings{pki.CAFile})->Get(server.Url("/s"), "", r);
        FAIL() << "a certificate for another host was accepted";
    } catch (const EfxHttpError& e) {
        // Only the Indy back end's wording is pinned down; for the other one, raising EfxHttpError
        // is enough.
        if (IsIndy(GetParam())) {
            EXPECT_NE(e.Message.find("does not name the host 127.0.0.1"), std::string::npos)
                << e.Message;
        }
    }
    EXPECT_TRUE(server.Seen().empty());
}

// Drives the proxy settings through the ini keys of TfxHTTPConnection instead of the request's
// setters, with the back end under test chosen by the HttpLib key.
TEST_P(HttpLibTest, TransportThroughProxyWithManualCredentials) {
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "<RESULT/>"); });
    Tinyproxy proxy("cuuser", "s3cret");
    TMemIniFile ini;
    ini.WriteString("SERVER", "ServerMode", "HTTP");
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"HttpLib", GetParam()},
                                            {"URL", server.Url("/app")},
                                            {"ProxyServer", "127.0.0.1"},
                                            {"ProxyPort", std::to_string(proxy.Port)},
                                            {"ProxyAuthentication", "MANUAL"},
                                            {"ProxyUser", "cuuser"},
                                            {"ProxyPassword", "s3cret"}})
        ini.WriteString("HTTP", key, value);
    TfxHTTPConnection t(&ini);
    EXPECT_EQ(t.ProcessJob("via proxy", true), "<RESULT/>");
    EXPECT_EQ(server.Last().Body, "via proxy");
}

} // namespace
