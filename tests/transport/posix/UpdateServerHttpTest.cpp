// Sessions over the HTTP transport against the real update-server, plain and
// over TLS.

#include "TestEnv.h"
#include "lib/Checksums.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "nserver/ServerException.h"
#include "nserver/Session.h"
#include "server/ServerProcess.h"
#include "transport/HTTPConnection.h"
#include "transport/UpdateServerSession.h"
#include "transport/posix/LocalPeers.h"

#include <gtest/gtest.h>

using namespace cu;
using cutest::SessionIni;

namespace {

// Runs sessions and single jobs against update-server processes that the tests start themselves,
// once per HTTP back end. Each server serves the fixture's temporary release folder, and its Url
// goes into the ini settings from which a session or a TfxHTTPConnection is made. Server switches
// bring about the failures: certificates of a test CA, or a number of first requests that are cut
// or answered as busy. The tests then check which failures are reported as a lost connection,
// which requests are sent again, and how often.
class UpdateServerHttpTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { RegisterHttpTransport(); }
    cu::test::TTempDir Release;
};

TEST_P(UpdateServerHttpTest, SessionAndCompressedTasks) {
    Release.Write("a.ocx", "content");
    // Port 0 lets the system pick a free port, so the address to call is known only from
    // server.Url.
    cu::test::TServerProcess server(
        {"--release", Release.Path.string(), "--listen", "127.0.0.1:0"});
    ASSERT_FALSE(server.Url.empty());
    cutest::CheckSessionAndCompressedTasks(GetParam(), server.Url);
}

TEST_P(UpdateServerHttpTest, TlsWithTestCAAndRefusalWithout) {
    cutest::TestPki pki;
    cu::test::TServerProcess server({"--release", Release.Path.string(), "--listen", "127.0.0.1:0",
                                     "--tls-cert", pki.CertFile, "--tls-key", pki.KeyFile});
    ASSERT_EQ(server.Url.rfind("https://", 0), 0u) << server.Url;

    // One server, two clients: this one is given the test CA's file and must get a session, the
    // one below has no CA file and must be refused.
    TMemIniFile trusted = SessionIni(GetParam(), server.Url, pki.CAFile);
    TNServer session;
    session.Init(&trusted);
    session.OpenNoBody();
    EXPECT_TRUE(session.Active());
    session.Close(true);

    TMemIniFile systemStore = SessionIni(GetParam(), server.Url);
    TfxHTTPConnection t(&systemStore);
    try {
        t.ProcessJob("<SESSIONPROVIDER action=\"check_sessions_count\"/>", false);
        FAIL() << "an untrusted certificate was accepted";
    } catch (const ENError& e) {
        // A refused certificate must not arrive as ENError, the type that
        // StoppedServerIsALostConnection expects for a lost connection. This handler comes before
        // the general one so that the two are told apart.
        FAIL() << "a refused certificate is not a lost connection: " << e.Message;
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("certificate"), std::string::npos) << e.Message;
    }
}

TEST_P(UpdateServerHttpTest, StoppedServerIsALostConnection) {
    cu::test::TServerProcess server(
        {"--release", Release.Path.string(), "--listen", "127.0.0.1:0"});
    TMemIniFile ini = SessionIni(GetParam(), server.Url);
    // The refused resends of the session check end within a second.
    ini.WriteString("HTTP", "RetryTime", "1");
    TfxHTTPConnection t(&ini);
    // Proves that the server answers this very request, so the failure after Stop comes from the
    // stop and not from the settings.
    EXPECT_NO_THROW(t.ProcessJob("<SESSIONPROVIDER action=\"check_sessions_count\"/>", false));
    server.Stop();
    try {
        t.ProcessJob("<SESSIONPROVIDER action=\"check_sessions_count\"/>", true);
        FAIL() << "no failure from a stopped server";
    } catch (const ENError& e) {
        EXPECT_EQ(e.Code(), E_ABORT_CODE) << e.Message;
    }
}

// A server that cuts the first requests before answering, or says it is
// busy: a request that only reads goes again after a short wait, one that
// changes something never does; each cause is logged once.
TEST_P(UpdateServerHttpTest, ReadingRequestsAreSentAgainAfterACutOrABusyAnswer) {
    Release.Write("a.ocx", "content");
    const std::string check = "<SESSIONPROVIDER action=\"check_sessions_count\"/>";
    // The file is far shorter than max_size, so one request from offset 0 brings all of it.
    const std::string part = "<CLIENTUPDATE action=\"get_file\" file_name=\"a.ocx\" "
                             "max_size=\"100000\" offset=\"0\"/>";
    const std::string login = "<SESSIONPROVIDER action=\"login\" LOGIN=\"nobody\" PASSWORD=\"" +
                              PasswordHash("") + "\"/>";
    const struct {
        const char* Switch;
        const char* Logged;
    } cases[] = {{"--cut-first", "closed the connection before answering"},
                 {"--busy-first", "answered 503 Service Unavailable"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Switch);
        cu::test::TServerProcess server({"--release", Release.Path.string(), c.Switch, "3"});
        TMemIniFile ini = SessionIni(GetParam(), server.Url);
        TfxHTTPConnection t(&ini);
        // The log file is shared with earlier tests and cases; only what is written from here on
        // is counted.
        const size_t logFrom = cu::test::ReadFile(LogFilePath()).size();
        // Three turned away, compressed or not: the fourth try is answered.
        EXPECT_NE(t.ProcessJob(check, true).find("session_already_exists"), std::string::npos);
        // Safe from the three refusals only because the check above has used them up: a login is
        // not sent again, so as the first request it would fail.
        const std::string opened = t.ProcessJob(login, false);
        // 12 is the length of SESSION_ID=" with its quote, so the number starts right there, and
        // stoll stops at the closing quote.
        t.SetSessionID(std::stoll(opened.substr(opened.find("SESSION_ID=\"") + 12)));
        EXPECT_NE(t.ProcessJob(part, false).find("Y29udGVudA=="), std::string::npos);
        const std::string log = cu::test::ReadFile(LogFilePath()).substr(logFrom);
        size_t lines = 0;
        // Steps one character past each hit, or find would return the same place for ever. Three
        // refusals must leave one entry.
        for (size_t p = 0; (p = log.find(c.Logged, p)) != std::string::npos; ++p)
            ++lines;
        EXPECT_EQ(lines, 1u) << log;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Switch);
        cu::test::TServerProcess server({"--release", Release.Path.string(), c.Switch, "1"});
        TMemIniFile ini = SessionIni(GetParam(), server.Url);
        TfxHTTPConnection t(&ini);
        // The single refusal falls on the first login. Were it sent again, the second try would be
        // answered and nothing thrown; the next call shows that the connection still works.
        EXPECT_ANY_THROW(t.ProcessJob(login, false)) << "a login is never sent twice";
        EXPECT_NE(t.ProcessJob(login, false).find("SESSION_ID"), std::string::npos);
    }
}

// The settings bound the resends: none at all, or as many as allowed.
TEST_P(UpdateServerHttpTest, ResendsStopAtTheirSettings) {
    const std::string check = "<SESSIONPROVIDER action=\"check_sessions_count\"/>";
    const struct {
        const char* Count;
        int TurnedAway;
        bool Answered;
    } cases[] = {{"0", 1, false}, {"2", 2, true}, {"2", 3, false}};
    // A count of n allows n + 1 tries. With "0" the one try is turned away; with "2" the third try
    // is answered after two refusals, but after three refusals no try is left.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Count) + " resends, " + std::to_string(c.TurnedAway));
        cu::test::TServerProcess server(
            {"--release", Release.Path.string(), "--busy-first", std::to_string(c.TurnedAway)});
        TMemIniFile ini = SessionIni(GetParam(), server.Url);
        ini.WriteString("HTTP", "RetryCount", c.Count);
        TfxHTTPConnection t(&ini);
        if (c.Answered)
            EXPECT_NO_THROW(t.ProcessJob(check, false));
        else
            EXPECT_ANY_THROW(t.ProcessJob(check, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateServerHttpTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
