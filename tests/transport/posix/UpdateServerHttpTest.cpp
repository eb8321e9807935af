// Sessions over the HTTP transport against the real update-server, plain and
// over TLS.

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

class UpdateServerHttpTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { RegisterHttpTransport(); }
    cu::test::TTempDir Release;
};

TEST_P(UpdateServerHttpTest, SessionAndCompressedTasks) {
    Release.Write("a.ocx", "content");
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
        FAIL() << "a refused certificate is not a lost connection: " << e.Message;
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("certificate"), std::string::npos) << e.Message;
    }
}

TEST_P(UpdateServerHttpTest, StoppedServerIsALostConnection) {
    cu::test::TServerProcess server(
        {"--release", Release.Path.string(), "--listen", "127.0.0.1:0"});
    TMemIniFile ini = SessionIni(GetParam(), server.Url);
    TfxHTTPConnection t(&ini);
    EXPECT_NO_THROW(t.ProcessJob("<SESSIONPROVIDER action=\"check_sessions_count\"/>", false));
    server.Stop();
    try {
        t.ProcessJob("<SESSIONPROVIDER action=\"check_sessions_count\"/>", true);
        FAIL() << "no failure from a stopped server";
    } catch (const ENError& e) {
        EXPECT_EQ(e.Code(), E_ABORT_CODE) << e.Message;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateServerHttpTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
