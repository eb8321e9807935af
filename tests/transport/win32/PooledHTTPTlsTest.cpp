// On Windows the default back end speaks plain HTTP only: an https address
// fails before any connection, and the message names the setting that
// reaches it, whether the call comes to the back end or through the
// transport.

#include "lib/MemIniFile.h"
#include "transport/HTTPConnection.h"
#include "transport/LoopbackHTTP.h"
#include "transport/PooledHTTPBackend.h"

#include <gtest/gtest.h>

using namespace cu;
using namespace cutest;

namespace {

TEST(IndyHttpsOnWindows, RefusedNamingTheWinHttpSetting) {
    LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "<RESULT/>"); });
    const std::string url =
        "https://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/app";
    const std::string hint = "\"[HTTP] HttpLib=WINHTTP\"";

    IfxHttpResponsePtr r;
    auto lib = CreateIndyHttpLib();
    try {
        lib->DoRequest(TfxHttpRequestParams("GET", url), r);
        FAIL() << "an https request passed through the default back end";
    } catch (const EfxHttpError& e) {
        EXPECT_NE(e.Message.find(hint), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find(DisplayURL(url)), std::string::npos) << e.Message;
        EXPECT_EQ(e.Message.find("secret"), std::string::npos) << e.Message;
        EXPECT_FALSE(lib->SameError(e, fxErrNoConnection)) << e.Message;
    }

    for (const char* httpLib : {"", "INDY"}) {
        TMemIniFile ini;
        ini.WriteString("SERVER", "ServerMode", "HTTP");
        ini.WriteString("HTTP", "HttpLib", httpLib);
        ini.WriteString("HTTP", "URL", url);
        TfxHTTPConnection t(&ini);
        try {
            t.ProcessJob("t", false);
            FAIL() << "an https call passed with HttpLib=\"" << httpLib << "\"";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(hint), std::string::npos) << httpLib << ": " << e.Message;
        }
    }

    // The plain side of the same back end works.
    ASSERT_TRUE(CreateHttpRequest(lib)->Get(server.Url("/plain"), "", r));
    EXPECT_EQ(server.Connections(), 1);
}

} // namespace
