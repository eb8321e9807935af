// Both back ends behind the request layer, against real servers and a real
// proxy on loopback.

#include "TestEnv.h"
#include "transport/HTTPBackendFixture.h"
#include "transport/LoopbackHTTP.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <thread>

using namespace cu;
using namespace cutest;

namespace {

// "/hop/<code>/<n>": n redirects with status <code> and a padded Location,
// then an echo of the method and body.
void Redirector(LoopbackServer*& self, const SeenRequest& req,
                Poco::Net::HTTPServerResponse& resp) {
    int code = 0, n = 0;
    if (std::sscanf(req.Uri.c_str(), "/hop/%d/%d", &code, &n) == 2 && n > 0) {
        resp.set("Location",
                 "  " + self->Url("/hop/" + std::to_string(code) + "/" + std::to_string(n - 1)) +
                     "  ");
        Reply(resp, "moved", code);
        return;
    }
    Reply(resp, "done:" + req.Method + ":" + req.Body);
}

TEST_P(HttpLibTest, RedirectsFollowedFourTimesOnly301And302) {
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](const SeenRequest& r, auto& resp) { Redirector(self, r, resp); });
    self = &server;
    struct Case {
        const char* Method;
        int Code;
        int Hops;
        bool Ok;
        int FinalStatus;
        const char* FinalBody;
    };
    const Case cases[] = {
        {"GET", 302, 4, true, 200, "done:GET:"},      {"GET", 302, 5, false, 302, "moved"},
        {"POST", 301, 2, true, 200, "done:POST:x=1"}, {"GET", 303, 1, false, 303, "moved"},
        {"GET", 307, 1, false, 307, "moved"},
    };
    auto request = Request();
    for (const Case& c : cases) {
        const std::string url =
            server.Url("/hop/" + std::to_string(c.Code) + "/" + std::to_string(c.Hops));
        IfxHttpResponsePtr r;
        const bool ok = std::string(c.Method) == "GET" ? request->Get(url, "", r)
                                                       : request->PostForm(url, "x=1", "", r);
        EXPECT_EQ(ok, c.Ok) << url;
        ASSERT_TRUE(r) << url;
        EXPECT_EQ(r->StatusCode(), c.FinalStatus) << url;
        EXPECT_EQ(Body(*r), c.FinalBody) << url;
    }
    // 5 + 5 + 3 + 1 + 1 requests reached the server.
    EXPECT_EQ(server.Seen().size(), 15u);
}

TEST_P(HttpLibTest, WireFormOfFormAndDataPosts) {
    LoopbackServer server([](const SeenRequest&, auto& resp) {
        resp.set("Set-Cookie", "sid=42; Path=/");
        resp.set("X-Answer", "yes");
        Reply(resp, "ok");
    });
    auto request = Request();
    request->GetCustomHeaders() = {"method=job_process", "sessionid=7"};
    IfxHttpResponsePtr r;
    ASSERT_TRUE(request->PostForm(server.Url("/srv"), "task=%3Cx%2F%3E\xD0\xAF", "a=1; b=2", r));
    SeenRequest seen = server.Last();
    EXPECT_EQ(seen.Method, "POST");
    EXPECT_EQ(seen.Uri, "/srv");
    EXPECT_EQ(seen.Header("content-type"), "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(seen.Header("method"), "job_process");
    EXPECT_EQ(seen.Header("sessionid"), "7");
    EXPECT_EQ(seen.Header("cookie"), "a=1; b=2");
    EXPECT_EQ(seen.Body, "task=%3Cx%2F%3E\xD0\xAF");
    if (IsIndy(GetParam())) {
        EXPECT_EQ(seen.Header("accept"), "*/*");
        EXPECT_EQ(r->StatusText(), "HTTP/1.1 200 OK");
        EXPECT_EQ(r->Cookies(), "a=1; b=2; sid=42");
    } else {
        EXPECT_EQ(seen.Header("accept-encoding"), "identity");
        EXPECT_EQ(r->StatusText(), "OK");
        EXPECT_EQ(r->Cookies(), "sid=42; Path=/");
    }
    EXPECT_EQ(HeaderValue(r->Headers(), "x-answer"), "yes");
    EXPECT_EQ(Body(*r), "ok");

    const TfxBytes data("\0\1\2g\xFF", 5);
    request->GetCustomHeaders().clear();
    ASSERT_TRUE(request->PostData(server.Url("/srv"), data, "", r));
    seen = server.Last();
    EXPECT_EQ(seen.Header("content-type"), "application/octet-stream");
    EXPECT_EQ(seen.Header("cookie"), "");
    EXPECT_EQ(seen.Header("method"), "");
    EXPECT_EQ(seen.Body, data);

    request->SetContentType("text/xml");
    ASSERT_TRUE(request->PostData(server.Url("/srv"), data, "", r));
    EXPECT_EQ(server.Last().Header("content-type"), "text/xml");
}

TEST_P(HttpLibTest, ServerErrorAnswer) {
    LoopbackServer server([](const SeenRequest& req, auto& resp) {
        Reply(resp, req.Uri == "/fail" ? "broken" : "fine", req.Uri == "/fail" ? 500 : 200);
    });
    auto request = Request();
    IfxHttpResponsePtr r;
    ASSERT_TRUE(request->Get(server.Url("/ok"), "", r));
    if (IsIndy(GetParam())) {
        try {
            request->Get(server.Url("/fail"), "", r);
            FAIL() << "no exception for 500";
        } catch (const EfxProtocolError& e) {
            EXPECT_EQ(e.Message, "HTTP/1.1 500 Internal Server Error");
            EXPECT_EQ(e.ErrorCode, 500);
            EXPECT_EQ(e.ErrorMessage, "broken");
            EXPECT_FALSE(request->SameError(e, fxErrNoConnection));
        }
        // The failed client dropped its connection; the next request opens one.
        ASSERT_TRUE(request->Get(server.Url("/ok"), "", r));
        EXPECT_EQ(server.Connections(), 2);
    } else {
        EXPECT_FALSE(request->Get(server.Url("/fail"), "", r));
        EXPECT_EQ(r->StatusCode(), 500);
        EXPECT_EQ(r->StatusText(), "Internal Server Error");
        EXPECT_EQ(Body(*r), "broken");
    }
}

TEST_P(HttpLibTest, RefusedConnectionIsClass901) {
    auto request = Request();
    IfxHttpResponsePtr r;
    const std::string url = "http://user:secretpw@127.0.0.1:" + std::to_string(FreePort()) + "/";
    try {
        request->PostForm(url, "a=1", "", r);
        FAIL() << "no exception for a refused connection";
    } catch (const EfxHttpError& e) {
        EXPECT_TRUE(request->SameError(e, fxErrNoConnection)) << e.Message;
        // Nothing was sent: a request that only reads may go again.
        EXPECT_TRUE(request->SameError(e, fxErrRefused)) << e.Message;
        EXPECT_FALSE(request->SameError(e, fxErrNoAnswer));
        EXPECT_EQ(e.Message.find("secretpw"), std::string::npos) << e.Message;
        if (!IsIndy(GetParam())) {
            const auto* system = dynamic_cast<const EfxSystemError*>(&e);
            ASSERT_NE(system, nullptr) << e.Message;
            EXPECT_TRUE(e.Message.ends_with("\rError code: " + std::to_string(system->ErrorCode)))
                << e.Message;
        }
    }
}

TEST_P(HttpLibTest, CutBodyIsAnErrorNotAShortAnswer) {
    const char* answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n14\r\n0123456789",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n",
    };
    for (const char* answer : answers) {
        if (SystemWinHttp(GetParam()) &&
            std::string_view(answer).find("chunked") != std::string_view::npos) {
            std::printf("[ SKIPPED  ] a chunked body cut short: %s\n", kSystemWinHttpChunkGap);
            continue;
        }
        RawServer server(answer);
        auto request = Request();
        IfxHttpResponsePtr r;
        EXPECT_THROW(request->Get(server.Url("/"), "", r), EfxHttpError) << answer;
        EXPECT_FALSE(r) << answer;
    }
}

TEST_P(HttpLibTest, ConnectionClosedByTheServerBetweenCallsIsReopened) {
    // Keeps nothing alive although the answer does not say so.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    auto request = Request();
    for (int i = 0; i < 3; ++i) {
        IfxHttpResponsePtr r;
        ASSERT_TRUE(request->PostForm(server.Url("/"), "n=1", "", r)) << i;
        EXPECT_EQ(Body(*r), "ok");
        // The client may read the answer before the server's close; only a
        // close that came before the next call is this test's case.
        for (int wait = 0; server.Closed() <= i && wait < 500; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The server reads the second request on a kept-alive connection and drops
// it without an answer: a GET may go again, a POST must not, since the
// server may have run it.
TEST_P(HttpLibTest, PostIsNeverSentTwiceAfterADroppedConnection) {
    struct Case {
        const char* Method;
        bool Passes;
        int Requests;
    };
    for (const Case& c : {Case{"GET", true, 3}, Case{"POST", false, 2}}) {
        SCOPED_TRACE(c.Method);
        ScriptedServer server([](int n, const std::string&) {
            return n == 2 ? std::string()
                          : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        });
        auto request = Request();
        IfxHttpResponsePtr r;
        auto call = [&] {
            return std::string(c.Method) == "GET"
                       ? request->Get(server.Url("/t"), "", r)
                       : request->PostForm(server.Url("/t"), "a=1", "", r);
        };
        ASSERT_TRUE(call());
        if (c.Passes) {
            EXPECT_TRUE(call());
        } else {
            try {
                call();
                ADD_FAILURE() << "a dropped POST passed";
            } catch (const EfxHttpError& e) {
                // The default back end counts a dropped connection as lost;
                // the other says so in words.
                if (IsIndy(GetParam()))
                    EXPECT_TRUE(request->SameError(e, fxErrNoConnection)) << e.Message;
                else
                    EXPECT_NE(e.Message.find("not sent again"), std::string::npos) << e.Message;
            }
        }
        EXPECT_EQ(server.Requests(), c.Requests);
    }
}

TEST(WinHttpLib, MissingReasonPhraseIsTakenFromTheStatus) {
    RawServer server("HTTP/1.1 503 \r\nContent-Length: 4\r\n\r\nbusy");
    IfxHttpResponsePtr r;
    EXPECT_FALSE(CreateHttpRequest(CreateWinHttpLib())->Get(server.Url("/"), "", r));
    EXPECT_EQ(r->StatusCode(), 503);
    EXPECT_EQ(r->StatusText(), "Service Unavailable");
}

// A configured proxy is used whatever no_proxy in the environment says.
TEST_P(HttpLibTest, ConfiguredProxyIgnoresNoProxy) {
    LoopbackServer proxy(
        [](const SeenRequest& req, auto& resp) { Reply(resp, "proxied:" + req.Uri); });
    cu::test::ScopedEnv noProxy("no_proxy", "*");
    cu::test::ScopedEnv noProxyUpper("NO_PROXY", "*");
    auto request = Request();
    // Named otherwise than the server: Wine's WinHTTP sends a proxy that
    // bears the server's own host name only the path.
    request->SetProxyServer("localhost");
    request->SetProxyPort(std::to_string(proxy.Port()));
    IfxHttpResponsePtr r;
    ASSERT_TRUE(request->Get("http://127.0.0.1:9/target", "", r));
    EXPECT_EQ(Body(*r), "proxied:http://127.0.0.1:9/target");
}

TEST_P(HttpLibTest, KeepAliveOneConnectionPerConcurrentRequest) {
    std::mutex m;
    std::condition_variable cv;
    int waiting = 0;
    LoopbackServer server([&](const SeenRequest& req, auto& resp) {
        if (req.Uri == "/both") {
            // Answer only when both overlapping requests are in.
            std::unique_lock lock(m);
            ++waiting;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiting >= 2; });
        }
        Reply(resp, "ok");
    });
    auto request = Request();
    IfxHttpResponsePtr r;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(request->PostForm(server.Url("/one"), "n=" + std::to_string(i), "", r));
    EXPECT_EQ(server.Connections(), 1);

    // Two overlapping requests take a connection each: at least one more
    // than the idle one above, which a system's HTTP component may share
    // between its clients. The next request opens none.
    auto lib = MakeLib(GetParam());
    std::thread t([&] {
        IfxHttpResponsePtr r2;
        CreateHttpRequest(lib)->Get(server.Url("/both"), "", r2);
    });
    ASSERT_TRUE(CreateHttpRequest(lib)->Get(server.Url("/both"), "", r));
    t.join();
    const int overlapping = server.Connections();
    EXPECT_GE(overlapping, 2);
    ASSERT_TRUE(CreateHttpRequest(lib)->Get(server.Url("/after"), "", r));
    EXPECT_EQ(server.Connections(), overlapping);
}

TEST(IndyHttpLib, ProxyPortThatIsNoNumberMeansPort80) {
    if (Listening(80))
        GTEST_SKIP() << "something listens on port 80 here";
    auto request = CreateHttpRequest(CreateIndyHttpLib());
    request->SetProxyServer("127.0.0.1");
    request->SetProxyPort("abc");
    IfxHttpResponsePtr r;
    try {
        request->Get("http://127.0.0.1:1/", "", r);
        FAIL() << "no proxy on port 80, yet the call passed";
    } catch (const EfxSocketError& e) {
        EXPECT_NE(e.Message.find("through proxy 127.0.0.1:80)"), std::string::npos) << e.Message;
    }
}

TEST_P(HttpLibTest, TextAndFileOperations) {
    LoopbackServer server([](const SeenRequest& req, auto& resp) {
        if (req.Uri == "/missing") {
            Reply(resp, "gone", 404);
            return;
        }
        resp.set("Set-Cookie", "k=v");
        Reply(resp, "\xEF\xBB\xBF\xD0\xAF " + req.Method + " " + req.Body);
    });
    auto request = Request();
    std::string text, cookies;
    ASSERT_TRUE(request->GetString(server.Url("/t"), text));
    EXPECT_EQ(text, "\xD0\xAF GET ");
    ASSERT_TRUE(request->PostFormString(server.Url("/t"), "a=1", cookies, text));
    EXPECT_EQ(text, "\xD0\xAF POST a=1");
    EXPECT_NE(cookies.find("k=v"), std::string::npos) << cookies;

    TempDir dir;
    ASSERT_TRUE(request->GetFile(server.Url("/f"), dir.File("got")));
    std::ifstream in(dir.File("got"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\xEF\xBB\xBF\xD0\xAF GET ");

    // A failed download writes no file.
    try {
        EXPECT_FALSE(request->GetFile(server.Url("/missing"), dir.File("none")));
    } catch (const EfxProtocolError& e) {
        EXPECT_EQ(e.ErrorCode, 404);
    }
    EXPECT_FALSE(fs::exists(dir.File("none")));
}

TEST_P(HttpLibTest, MethodRules) {
    LoopbackServer server([](const SeenRequest& req, auto& resp) { Reply(resp, req.Method); });
    auto lib = MakeLib(GetParam());
    TfxHttpRequestParams put("PUT", server.Url("/m"));
    IfxHttpResponsePtr r;
    if (IsIndy(GetParam())) {
        try {
            lib->DoRequest(put, r);
            FAIL();
        } catch (const EfxHttpError& e) {
            EXPECT_EQ(e.Message, "HTTP (INDY): invalid request method \"PUT\"");
        }
        TfxHttpRequestParams getWithBody("get", server.Url("/m"));
        getWithBody.URLData = "x";
        EXPECT_THROW(lib->DoRequest(getWithBody, r), EfxHttpError);
        EXPECT_TRUE(server.Seen().empty());
    } else {
        lib->DoRequest(put, r);
        EXPECT_EQ(Body(*r), "PUT");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HttpLibTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
