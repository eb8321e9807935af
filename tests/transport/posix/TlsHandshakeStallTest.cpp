// Both back ends against a server that takes the connection and never
// answers the TLS hello: the request ends after the stall limit as a lost
// connection, not after the connection time-out.

#include "transport/HTTPBackendFixture.h"
#include "transport/HTTPConnection.h"
#include "transport/LoopbackHTTP.h"
#include "transport/TransferLimits.h"
#include "transport/posix/LocalPeers.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <thread>

using namespace cu;
using namespace cutest;

namespace {

class TlsHandshakeStallTest : public ::testing::TestWithParam<std::string> {
protected:
    IfxHttpRequestPtr Request(const TfxTlsSettings& tls = {}) {
        return CreateHttpRequest(CreateHttpLib(GetParam(), tls, {1, int64_t(1) << 20}));
    }
};

TEST_P(TlsHandshakeStallTest, AHelloNeverAnsweredIsALostConnection) {
    // Listening but never accepting: the system completes the connection and
    // keeps the hello unread.
    Poco::Net::ServerSocket mute(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::string url = "https://127.0.0.1:" + std::to_string(mute.address().port()) + "/app";
    auto request = Request();
    IfxHttpResponsePtr r;
    try {
        request->PostForm(url, "a=1", "", r);
        FAIL() << "a handshake without an answer was taken";
    } catch (const EfxAnswerStalled& e) {
        EXPECT_TRUE(request->SameError(e, fxErrNoConnection)) << e.Message;
        EXPECT_NE(e.Message.find("https://127.0.0.1:"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("did not set up the TLS connection within 1 s (StallTimeout)"),
                  std::string::npos)
            << e.Message;
    }
    EXPECT_FALSE(r);
}

// The handshake limit is no first-byte limit: a server that thinks longer
// than the stall limit before it answers, on a new TLS connection and on a
// kept-alive one, is waited for.
TEST_P(TlsHandshakeStallTest, LateAnswersOverTlsArePassed) {
    TestPki pki;
    LoopbackServer server(
        [](const SeenRequest&, auto& resp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Reply(resp, "late");
        },
        pki.Listen());
    auto request = Request(TfxTlsSettings{pki.CAFile});
    for (int round = 0; round < 2; ++round) {
        IfxHttpResponsePtr r;
        ASSERT_TRUE(request->PostForm(server.Url("/s"), "a=1", "", r)) << round;
        EXPECT_EQ(Body(*r), "late");
    }
    EXPECT_EQ(server.Seen().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, TlsHandshakeStallTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
