// The HTTP transport on the wire: a loopback server records what each
// operation sends and answers as a test needs.

#include "transport/HTTPConnection.h"
#include "TestEnv.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/PayloadCompression.h"
#include "nserver/ServerException.h"
#include "support/ScopedSystemProxy.h"
#include "transport/LoopbackHTTP.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace cu;
using namespace cutest;
using cu::test::ReadFile;

namespace {

TMemIniFile HttpIni(const std::map<std::string, std::string>& keys) {
    TMemIniFile ini;
    ini.WriteString("SERVER", "ServerMode", "HTTP");
    for (const auto& [key, value] : keys)
        ini.WriteString("HTTP", key, value);
    return ini;
}

class HttpTransportTest : public ::testing::TestWithParam<std::string> {
protected:
    // Answers with the text in `Answer`, or 500 for "/fail".
    LoopbackServer Server{[this](const SeenRequest& req, auto& resp) {
        if (req.Uri == "/fail") {
            Reply(resp, "no", 500);
            return;
        }
        std::lock_guard lock(FLock);
        Reply(resp, Answer);
    }};
    std::mutex FLock;
    std::string Answer = "<RESULT/>";

    void SetAnswer(std::string a) {
        std::lock_guard lock(FLock);
        Answer = std::move(a);
    }
    std::shared_ptr<TfxHTTPConnection> Transport(const std::string& path = "/app") {
        TMemIniFile ini = HttpIni({{"HttpLib", GetParam()}, {"URL", Server.Url(path)}});
        return std::make_shared<TfxHTTPConnection>(&ini);
    }
};

TEST_P(HttpTransportTest, FormCallsCarryMethodSessionAndFields) {
    auto t = Transport();
    EXPECT_EQ(t->GetConnectionMode(), "HTTP");
    t->Connect("nobody", false);
    EXPECT_EQ(t->ProcessJob("<T a=\"1\"/>", false), "<RESULT/>");
    SeenRequest seen = Server.Last();
    EXPECT_EQ(seen.Uri, "/app");
    EXPECT_EQ(seen.Header("content-type"), "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(seen.Body, "method=job%5Fprocess&sessionid=0&task=%3CT%20a%3D%221%22%2F%3E");

    t->SetSessionID(9007199254740993);
    SetAnswer("<R job_id=\"17\"/>");
    EXPECT_EQ(t->StartJob("x"), 17);
    EXPECT_EQ(Server.Last().Body, "method=job%5Fstart&sessionid=9007199254740993&task=x");

    SetAnswer("<R ok=\"0\"/>");
    EXPECT_FALSE(t->CancelJob(5));
    EXPECT_EQ(Server.Last().Body, "method=job%5Fcancel&sessionid=9007199254740993&job_id=5");
    SetAnswer("<R ok=\"1\"/>");
    EXPECT_TRUE(t->CancelJob(5));
    SetAnswer("<S><status global_work_amount=\"1\"/></S>");
    EXPECT_EQ(t->GetJobStatus(6).AsString(), "<S><status global_work_amount=\"1\"/></S>");
    EXPECT_EQ(Server.Last().Body, "method=job%5Fget%5Fstatus&sessionid=9007199254740993&job_id=6");
    EXPECT_EQ(t->FetchJob(7), "<S><status global_work_amount=\"1\"/></S>");
    EXPECT_EQ(Server.Last().Body, "method=job%5Ffetch&sessionid=9007199254740993&job_id=7");
    t->GetMetadata("files");
    EXPECT_EQ(Server.Last().Body,
              "method=get%5Fmetadata&sessionid=9007199254740993&provider_name=files");

    t->BeforeClose();
    t->Disconnect();
    t->ProcessJob("y", false);
    EXPECT_EQ(Server.Last().Body, "method=job%5Fprocess&sessionid=0&task=y");
}

TEST_P(HttpTransportTest, CompressedTaskCallAtAndAboveThreshold) {
    auto t = Transport();
    t->SetSessionID(42);
    for (size_t size : {size_t{10}, size_t{8192}, size_t{8193}, size_t{100000}}) {
        std::string task = "<T>" + std::string(size - 7, 'a') + "</T>";
        ASSERT_EQ(task.size(), size);
        EXPECT_EQ(t->ProcessJob(task, true), "<RESULT/>");
        SeenRequest seen = Server.Last();
        EXPECT_EQ(seen.Header("content-type"), "application/octet-stream") << size;
        EXPECT_EQ(seen.Header("method"), "job_process") << size;
        EXPECT_EQ(seen.Header("sessionid"), "42") << size;
        if (size <= 8192) {
            EXPECT_EQ(seen.Body, task) << size;
        } else {
            ASSERT_TRUE(IsCompressedPayload(seen.Body)) << size;
            EXPECT_EQ(GzipDecode(std::string_view(seen.Body).substr(6), 1 << 20), task);
        }
    }
    // A form call after it sends no extra headers.
    t->FetchJob(1);
    EXPECT_EQ(Server.Last().Header("method"), "");
}

TEST_P(HttpTransportTest, CompressedAnswerIsExpanded) {
    const std::string big = "<RESULT>" + std::string(20000, 'z') + "</RESULT>";
    std::string packed = big + "\r\n";
    packed = GzipEncode(packed, CompressedPayloadPrefix);
    SetAnswer(packed);
    EXPECT_EQ(Transport()->ProcessJob("t", false), big);
    SetAnswer("gzipv2 not a gzip member");
    EXPECT_THROW(Transport()->ProcessJob("t", false), ECompressionError);
}

TEST_P(HttpTransportTest, FailuresAndLostConnection) {
    auto t = Transport("/fail");
    try {
        t->ProcessJob("t", false);
        FAIL() << "a 500 answer passed";
    } catch (const ENError& e) {
        FAIL() << "a 500 answer is not a lost connection: " << e.Message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, GetParam() == "INDY" ? "HTTP/1.1 500 Internal Server Error"
                                                  : "Internal Server Error");
    }

    TMemIniFile ini = HttpIni(
        {{"HttpLib", GetParam()}, {"URL", "http://127.0.0.1:" + std::to_string(FreePort()) + "/"}});
    TfxHTTPConnection refused(&ini);
    for (bool compress : {false, true}) {
        try {
            refused.ProcessJob("t", compress);
            FAIL() << "a refused connection passed";
        } catch (const ENError& e) {
            EXPECT_EQ(e.Code(), E_ABORT_CODE);
            EXPECT_TRUE(e.IsServerConnectionInvalid());
            EXPECT_TRUE(e.Message.starts_with("Нет соединения с сервером приложений.\r\r"))
                << e.Message;
            EXPECT_GT(e.Message.size(),
                      std::string("Нет соединения с сервером приложений.\r\r").size());
        }
    }

    SetAnswer("<R no_marker=\"1\"/>");
    EXPECT_ANY_THROW(Transport()->StartJob("x"));
    SetAnswer("<R job_id=\"abc\"/>");
    EXPECT_ANY_THROW(Transport()->StartJob("x"));
}

TEST_P(HttpTransportTest, BackEndChosenByHttpLib) {
    struct Case {
        const char* HttpLib;
        bool WinHttp;
    };
    for (const Case& c : {Case{"", false}, Case{"INDY", false}, Case{"winhttp", true},
                          Case{"WinHttp", true}, Case{"other", false}}) {
        TMemIniFile ini = HttpIni({{"HttpLib", c.HttpLib}, {"URL", Server.Url("/app")}});
        TfxHTTPConnection t(&ini);
        t.ProcessJob("t", false);
        // Only the WINHTTP back end asks for identity encoding.
        EXPECT_EQ(Server.Last().Header("accept-encoding") == "identity", c.WinHttp) << c.HttpLib;
    }
}

TEST_P(HttpTransportTest, ProxySettingsTable) {
    const test::ScopedSystemProxy system("http://sys.example:8080/");
    struct Case {
        const char* Enable;
        const char* Server;
        const char* Auth;
        const char* ExpectServer;
        const char* ExpectPort;
        bool ExpectAuto;
        const char* ExpectUser;
        bool Warned = false; // the log says why the proxy is off
    };
    const Case cases[] = {
        {"FALSE", "px", "", "", "", false, ""},
        {"", "px", "", "px", "3128", true, ""},
        {"", "", "", "", "", false, ""},
        {"true", "", "", "sys.example", "8080", true, ""},
        {"TRUE", "px", "manual", "px", "3128", false, "me"},
        {"TRUE", "px", "True", "px", "3128", false, "me"},
        {"TRUE", "px", "AUTO", "px", "3128", true, ""},
        {"TRUE", "px", "NONE", "px", "3128", false, ""},
        {"1", "px", "", "", "", false, "", true},
        {"yes", "px", "", "", "", false, "", true},
    };
    for (const Case& c : cases) {
        TMemIniFile ini = HttpIni({{"HttpLib", GetParam()},
                                   {"URL", Server.Url("/app")},
                                   {"ProxyEnable", c.Enable},
                                   {"ProxyServer", c.Server},
                                   {"ProxyPort", "3128"},
                                   {"ProxyAuthentication", c.Auth},
                                   {"ProxyUser", "me"},
                                   {"ProxyPassword", "Pa55-word"}});
        const size_t logFrom = ReadFile(LogFilePath()).size();
        TfxHTTPConnection t(&ini);
        const std::string title = std::string(c.Enable) + "/" + c.Server + "/" + c.Auth;
        const std::string log = ReadFile(LogFilePath()).substr(logFrom);
        EXPECT_EQ(log.find("ProxyEnable=\"" + std::string(c.Enable) +
                           "\" is neither TRUE nor FALSE, so the proxy is off") !=
                      std::string::npos,
                  c.Warned)
            << title << ": " << log;
        EXPECT_EQ(log.find("Pa55-word"), std::string::npos) << log;
        EXPECT_EQ(t.HTTP()->GetProxyServer(), c.ExpectServer) << title;
        EXPECT_EQ(t.HTTP()->GetProxyPort(), c.ExpectPort) << title;
        EXPECT_EQ(t.HTTP()->GetProxyAutoAuth(), c.ExpectAuto) << title;
        EXPECT_EQ(t.HTTP()->GetProxyUserName(), c.ExpectUser) << title;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HttpTransportTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
