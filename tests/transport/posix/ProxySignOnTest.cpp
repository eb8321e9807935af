// Both back ends sign on at a real squid with a real Kerberos realm: each
// scheme, through plain requests and TLS tunnels, and the refusals a user
// must be able to act on.

#include "TestEnv.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "transport/HTTPConnection.h"
#include "transport/PooledHTTPBackend.h"
#include "transport/SystemHTTPBackend.h"
#include "transport/posix/LocalPeers.h"
#include "transport/posix/ProxyLab.h"

#include <gtest/gtest.h>

using namespace cu;
using namespace cutest;
using Offer = ProxyLab::Offer;

namespace {

// Signs on at the lab's proxy with the back end that the test parameter names, so each test runs
// once per back end. Requests built by Through go to loopback servers that record what reaches
// them, which lets a test compare three views: the client's answer, the server's requests and the
// proxy's access log. Refused calls are turned into text by Refusal, and the target server must
// then have seen nothing. The last test takes the longer way, from ini settings through
// TfxHTTPConnection. Lab and access log outlive a single test, so log checks start from an offset
// taken beforehand.
class ProxySignOnTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Asked before Get, which gives null when a package is missing. The skip leaves SetUp at
        // once and the test body does not run, so a running test has a lab.
        if (!ProxyLab::Missing().empty())
            GTEST_SKIP() << "proxy sign-on needs the package " << ProxyLab::Missing();
        Lab = ProxyLab::Get();
    }

    // Callers that set autoAuth pass an empty user and password, which leaves the back end only
    // the ticket cache to sign on with; the others give both.
    IfxHttpRequestPtr Through(int port, bool autoAuth, const std::string& user,
                              const std::string& password, const TfxTlsSettings& tls = {}) {
        auto lib = GetParam() == "INDY" ? CreateIndyHttpLib(tls) : CreateWinHttpLib(tls);
        auto request = CreateHttpRequest(lib);
        request->SetProxyServer(ProxyLab::Host);
        request->SetProxyPort(std::to_string(port));
        request->SetProxyAutoAuth(autoAuth);
        request->SetProxyUserName(user);
        request->SetProxyPassword(password);
        return request;
    }

    // The text a refused call gives: the back end's exception or the status
    // text of its answer.
    static std::string Refusal(IfxHttpRequest& request, const std::string& url) {
        IfxHttpResponsePtr r;
        try {
            // A refusal comes in two forms: false with a response, whose status must then be 407,
            // or an EfxHttpError. A call that goes through gives "(passed)", which holds none of
            // the texts the tests look for, so their checks fail on it.
            if (request.PostForm(url, "a=1", "", r))
                return "(passed)";
            EXPECT_EQ(r->StatusCode(), 407);
            return r->StatusText();
        } catch (const EfxHttpError& e) {
            return e.Message;
        }
    }

    ProxyLab* Lab = nullptr;
};

// The proxy's log line for a finished exchange with `target`, written after
// `from`: squid writes it as the exchange ends, which may be a moment after
// the client has its answer.
std::string LogLine(ProxyLab& lab, size_t from, const std::string& target) {
    // Waits at most about 5 s, 500 rounds of 10 ms, and reads the log anew in each round. `from`
    // must be an earlier size of the same log: substr throws when it lies past the end.
    for (int i = 0; i < 500; ++i) {
        std::istringstream log(lab.AccessLog().substr(from));
        for (std::string line; std::getline(log, line);)
            if (line.find(target) != std::string::npos && line.find("/200 ") != std::string::npos)
                return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(no line for " + target + " in " + lab.AccessLog().substr(from) + ")";
}

std::string Body(IfxHttpResponse& r) {
    // Back to the start first, so that the whole body is read wherever the stream's read position
    // stands.
    r.Document().seekg(0);
    std::ostringstream out;
    out << r.Document().rdbuf();
    return out.str();
}

TEST_P(ProxySignOnTest, EachSchemeSignsOnAndTheProxyKnowsTheUser) {
    TestPki pki;
    LoopbackServer plain(
        [](const SeenRequest& req, auto& resp) { Reply(resp, "got:" + req.Body); });
    LoopbackServer tls([](const SeenRequest& req, auto& resp) { Reply(resp, "got:" + req.Body); },
                       pki.Listen());
    const std::string kerberos = std::string(ProxyLab::KerberosUser) + "@" + ProxyLab::Realm;
    struct Case {
        const char* Title;
        Offer Port;
        bool Auto;
        const char* User;
        bool Tls;
        std::string LoggedUser;
    };
    // NTLM takes any user, so dave and erin need no account, and a different name for the tunnel
    // keeps the two NTLM cases apart in the log.
    const Case cases[] = {
        {"Negotiate from the ticket", Offer::Negotiate, true, "", false, kerberos},
        {"every scheme offered, ticket", Offer::All, true, "", false, kerberos},
        {"every scheme offered, given Kerberos user", Offer::All, false, ProxyLab::KerberosUser,
         false, kerberos},
        {"NTLM", Offer::NTLM, false, "dave", false, "dave"},
        {"Digest", Offer::Digest, false, ProxyLab::DigestUser, false, ProxyLab::DigestUser},
        {"Basic", Offer::Basic, false, ProxyLab::BasicUser, false, ProxyLab::BasicUser},
        {"Negotiate tunnel", Offer::Negotiate, true, "", true, kerberos},
        {"NTLM tunnel", Offer::NTLM, false, "erin", true, "erin"},
        {"Digest tunnel", Offer::Digest, false, ProxyLab::DigestUser, true, ProxyLab::DigestUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        LoopbackServer& server = c.Tls ? tls : plain;
        // Both servers and the proxy's log serve all cases, so each case counts from what was
        // there before it.
        const size_t before = server.Seen().size();
        const size_t logFrom = Lab->AccessLog().size();
        {
            auto request = Through(Lab->Port(c.Port), c.Auto, c.User, c.Auto ? "" : Lab->Password(),
                                   {pki.CAFile});
            // Two calls: the second rides on what the first agreed with the proxy.
            for (const char* body : {"first", "second"}) {
                IfxHttpResponsePtr r;
                // The body differs per call and the server echoes it, so an answer left over from
                // the first call would not pass for the second.
                ASSERT_TRUE(request->PostForm(server.Url(std::string("/") + body), body, "", r));
                EXPECT_EQ(Body(*r), std::string("got:") + body);
            }
        } // the proxy logs a tunnel when it closes
        // Each POST reached the server once, however many rounds the proxy took.
        EXPECT_EQ(server.Seen().size(), before + 2);
        // The proxy sees only the CONNECT of a tunnel, with host and port, but the full URL of a
        // plain request. For plain requests the line of the second call is the one checked.
        const std::string target = c.Tls ? "CONNECT 127.0.0.1:" + std::to_string(server.Port())
                                         : "POST " + server.Url("/second");
        const std::string line = LogLine(*Lab, logFrom, target + " ");
        EXPECT_NE(line.find(c.LoggedUser), std::string::npos) << line;
    }
}

TEST_P(ProxySignOnTest, RefusalNamesTheProxyTheOfferAndTheCause) {
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "should not happen"); });
    // A proxy that wants a password whatever it is sent.
    LoopbackServer passwordsOnly([](const SeenRequest&, auto& resp) {
        resp.add("Proxy-Authenticate", "Digest realm=\"corp\", nonce=\"n1\", qop=\"auth\"");
        resp.add("Proxy-Authenticate", "Basic realm=\"corp\"");
        Reply(resp, "<html>sign on</html>", 407);
    });
    const std::string wrong = "not-" + Lab->Password();
    struct Case {
        const char* Title;
        int Port;
        bool Auto;
        std::string User, Password;
        bool NoTicket;
        const char* Offered;
        const char* Cause;
    };
    // Offered is the list of schemes the message must give, Cause the part that tells the user
    // what to act on. The wrong passwords get as far as naming the refused user.
    const Case cases[] = {
        {"no ticket", Lab->Port(Offer::Negotiate), true, "", "", true, "It offers: Negotiate.",
         "Kerberos"},
        {"integrated sign-on, only password schemes offered", passwordsOnly.Port(), true, "", "",
         false, "It offers: Digest, Basic.", "Digest, Basic need a user name and password"},
        {"wrong Digest password", Lab->Port(Offer::Digest), false, ProxyLab::DigestUser, wrong,
         false, "It offers: Digest.", "did not accept user \"bob\""},
        {"wrong Basic password", Lab->Port(Offer::Basic), false, ProxyLab::BasicUser, wrong, false,
         "It offers: Basic.", "did not accept user \"carol\""},
        {"unknown Kerberos user", Lab->Port(Offer::Negotiate), false, "mallory", wrong, false,
         "It offers: Negotiate.", "mallory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // Declared outside the `if` so that it lives to the end of the pass: the empty cache is in
        // force both while the request is built and while it is sent.
        std::unique_ptr<test::ScopedEnv> noTicket;
        if (c.NoTicket)
            noTicket = std::make_unique<test::ScopedEnv>("KRB5CCNAME", Lab->EmptyTicketCache());
        auto request = Through(c.Port, c.Auto, c.User, c.Password);
        const std::string text = Refusal(*request, server.Url("/x"));
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the proxy's name and port.
        EXPECT_EQ(text.rfind("Proxy server localhost:" + std::to_string(c.Port), 0), 0u) << text;
        EXPECT_NE(text.find(c.Offered), std::string::npos) << text;
        EXPECT_NE(text.find(c.Cause), std::string::npos) << text;
        // An empty password is found in every text, at position 0, so the check makes sense only
        // for cases that give one.
        if (!c.Password.empty()) {
            EXPECT_EQ(text.find(c.Password), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(server.Seen().empty());
}

// A password the KDC refused goes to no weaker scheme, though this proxy
// would take any NTLM user: every try counts towards the account's lockout.
TEST_P(ProxySignOnTest, PasswordTheKdcRefusedGoesToNoWeakerScheme) {
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "should not happen"); });
    // The port that offers every scheme is needed here: on the Negotiate port there would be no
    // weaker scheme to fall back to.
    auto request =
        Through(Lab->Port(Offer::All), false, ProxyLab::KerberosUser, "not-" + Lab->Password());
    const std::string text = Refusal(*request, server.Url("/x"));
    EXPECT_NE(text.find("It is not tried with another scheme."), std::string::npos) << text;
    EXPECT_TRUE(server.Seen().empty());
}

// What reaches the user through the transport is the plain message, and the
// password reaches neither it nor the log.
TEST_P(ProxySignOnTest, TransportReportsTheRefusalWithoutThePassword) {
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "<RESULT/>"); });
    const std::string wrong = "not-" + Lab->Password();
    TMemIniFile ini;
    // The settings are complete before the connection is built from them. The port offers Basic
    // alone, the scheme that sends the password itself.
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"HttpLib", GetParam()},
                                            {"URL", server.Url("/app")},
                                            {"ProxyServer", ProxyLab::Host},
                                            {"ProxyPort", std::to_string(Lab->Port(Offer::Basic))},
                                            {"ProxyAuthentication", "MANUAL"},
                                            {"ProxyUser", ProxyLab::BasicUser},
                                            {"ProxyPassword", wrong}})
        ini.WriteString("HTTP", key, value);
    TfxHTTPConnection t(&ini);
    try {
        t.ProcessJob("<T/>", false);
        // FAIL records the failure and returns from the test, so the handler below sees only what
        // ProcessJob throws.
        FAIL() << "the proxy let a wrong password through";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message.rfind("Proxy server localhost:", 0), 0u) << e.Message;
        // No '<' means that no markup of the proxy's error page has slipped into the message.
        EXPECT_EQ(e.Message.find('<'), std::string::npos) << e.Message;
        EXPECT_EQ(e.Message.find(wrong), std::string::npos) << e.Message;
    }
    // Searches the whole log file, not just the part since this test began, so the wrong password
    // must not have been logged by an earlier test either.
    EXPECT_EQ(test::ReadFile(LogFilePath()).find(wrong), std::string::npos);
    EXPECT_TRUE(server.Seen().empty());
}

// The parameter doubles as the test's name suffix, for which GoogleTest takes only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ProxySignOnTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
