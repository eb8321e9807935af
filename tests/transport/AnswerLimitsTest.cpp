// Both back ends against servers that stall, trickle or send too much: every
// answer ends, as a lost connection or a refusal, within the limits.

#include "lib/MemIniFile.h"
#include "nserver/ServerException.h"
#include "transport/HTTPBackendFixture.h"
#include "transport/HTTPConnection.h"
#include "transport/LoopbackHTTP.h"
#include "transport/PooledHTTPBackend.h"
#include "transport/SystemHTTPBackend.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace cu;
using namespace cutest;

namespace {

const std::string Head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";

class AnswerLimitsTest : public ::testing::TestWithParam<std::string> {
protected:
    IfxHttpRequestPtr Request(TfxTransferLimits limits = {1, int64_t(256) << 20}) {
        return CreateHttpRequest(CreateHttpLib(GetParam(), {}, limits));
    }
};

TEST_P(AnswerLimitsTest, StalledAnswersAreLostConnections) {
    struct Case {
        const char* What;
        HostileServer::Play Play;
        bool InHeaders = false;
    };
    const Case cases[] = {
        {"one byte every 100 ms",
         [](HostileServer& s, auto& so) {
             s.Trickle(so, Head + std::string(100000, 'x'), 1, 100);
         }},
        {"headers that never finish",
         [](HostileServer& s, auto& so) {
             s.Trickle(so, "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(100000, 'p'), 1, 100);
         },
         true},
        {"a body shorter than announced, connection held",
         [](HostileServer& s, auto& so) {
             HostileServer::Send(so, Head + std::string(10, 'x'));
             s.Hold();
         }},
    };
    for (const Case& c : cases) {
        if (c.InHeaders && cutest::SystemWinHttp(GetParam())) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.What, cutest::kSystemWinHttpStallGap);
            continue;
        }
        HostileServer server(c.Play);
        auto request = Request();
        IfxHttpResponsePtr r;
        try {
            request->PostForm(server.Url("/app"), "a=1", "", r);
            ADD_FAILURE() << c.What << ": the answer was taken";
        } catch (const EfxAnswerStalled& e) {
            EXPECT_TRUE(request->SameError(e, fxErrNoConnection)) << c.What;
            EXPECT_NE(e.Message.find(server.Url("/app")), std::string::npos) << e.Message;
            EXPECT_NE(e.Message.find("1 s (StallTimeout)"), std::string::npos) << e.Message;
        }
        EXPECT_FALSE(r) << c.What;
    }
}

TEST_P(AnswerLimitsTest, SlowButSteadyAnswersAndLateFirstBytesPass) {
    // 2 KiB every 300 ms keeps a 1 s limit happy over twice its length, and a
    // server may think for longer than the limit before it answers at all.
    const std::string body(12 * 1024, 'b');
    HostileServer steady([&](HostileServer& s, auto& so) {
        HostileServer::Send(
            so, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        s.Trickle(so, body, 2048, 300);
    });
    HostileServer late([](HostileServer& s, auto& so) {
        s.Pause(1500);
        HostileServer::Send(so, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
    });
    auto request = Request();
    std::string text;
    ASSERT_TRUE(request->PostFormString(steady.Url("/"), "a=1", text));
    EXPECT_EQ(text, body);
    ASSERT_TRUE(request->PostFormString(late.Url("/"), "a=1", text));
    EXPECT_EQ(text, "late");
}

TEST_P(AnswerLimitsTest, FirstByteWaitBoundedOnlyInsideTheScope) {
    HostileServer silent([](HostileServer& s, auto&) { s.Hold(); });
    auto request = Request();
    IfxHttpResponsePtr r;
    TfxFirstByteWaitScope scope(2);
    try {
        request->PostForm(silent.Url("/"), "a=1", "", r);
        FAIL() << "a silent server was waited for without end";
    } catch (const EfxAnswerStalled& e) {
        EXPECT_TRUE(request->SameError(e, fxErrNoConnection));
        EXPECT_NE(e.Message.find("did not begin to answer within 2 s"), std::string::npos)
            << e.Message;
    }
    // A header block that trickles in ends within the scope's limit too,
    // where a back end sees no byte of it before it is whole.
    HostileServer trickle([](HostileServer& s, auto& so) {
        s.Trickle(so, "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(100000, 'p'), 1, 100);
    });
    try {
        request->PostForm(trickle.Url("/"), "a=1", "", r);
        FAIL() << "a trickling header block was waited for without end";
    } catch (const EfxAnswerStalled& e) {
        EXPECT_TRUE(request->SameError(e, fxErrNoConnection)) << e.Message;
    }
}

TEST_P(AnswerLimitsTest, AnswersAboveTheSizeCapAreRefused) {
    const int64_t cap = 64 * 1024;
    auto chunked = [](const std::string& body) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + body +
               "\r\n0\r\n\r\n";
    };
    struct Case {
        std::string Answer;
        bool Refused;
        const char* Says;
    };
    const Case cases[] = {
        // Refused on the announcement alone: the body never comes.
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\n", true,
         "announces 65537 bytes, more than the limit of 65536 bytes"},
        {chunked(std::string(cap + 1, 'c')), true, "is larger than the limit of 65536 bytes"},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(cap * 2, 'u'), true,
         "is larger than the limit"},
        {chunked(std::string(cap, 'c')), false, ""},
    };
    for (const Case& c : cases) {
        HostileServer server([&](HostileServer& s, auto& so) {
            HostileServer::Send(so, c.Answer);
            if (c.Refused)
                s.Hold();
        });
        auto request = Request({1, cap});
        std::string text;
        try {
            ASSERT_TRUE(request->PostFormString(server.Url("/"), "a=1", text));
            EXPECT_FALSE(c.Refused) << c.Says;
            EXPECT_EQ(static_cast<int64_t>(text.size()), cap);
        } catch (const EfxAnswerTooLarge& e) {
            EXPECT_TRUE(c.Refused) << e.Message;
            EXPECT_NE(e.Message.find(c.Says), std::string::npos) << e.Message;
            EXPECT_FALSE(request->SameError(e, fxErrNoConnection));
        }
    }
}

TEST_P(AnswerLimitsTest, TransportReadsTheLimitAndReportsALostConnection) {
    // The stall it meets is inside the header block.
    if (cutest::SystemWinHttp(GetParam()))
        GTEST_SKIP() << cutest::kSystemWinHttpStallGap;
    HostileServer server([](HostileServer& s, auto& so) { s.Trickle(so, Head, 1, 100); });
    TMemIniFile ini;
    ini.WriteString("HTTP", "HttpLib", GetParam());
    ini.WriteString("HTTP", "URL", server.Url("/app"));
    ini.WriteString("HTTP", "StallTimeout", "1");
    TfxHTTPConnection transport(&ini);
    try {
        transport.ProcessJob("<T/>", false);
        FAIL() << "a stalled answer was waited for without end";
    } catch (const ENError& e) {
        EXPECT_EQ(e.Code(), E_ABORT_CODE);
        EXPECT_TRUE(e.Message.starts_with("Нет соединения с сервером приложений.\r\r"))
            << e.Message;
        EXPECT_NE(e.Message.find("StallTimeout"), std::string::npos) << e.Message;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AnswerLimitsTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

TEST(StallTimeoutSetting, TextToSeconds) {
    const std::pair<const char*, int> cases[] = {
        {"", 120}, {"30", 30}, {" 5 ", 5}, {"0", 120}, {"-3", 120}, {"ten", 120}, {"7s", 120},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(ParseStallTimeout(text), seconds) << '"' << text << '"';
}

} // namespace
