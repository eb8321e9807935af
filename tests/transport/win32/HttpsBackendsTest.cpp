// HTTPS through both back ends on Windows, against the native update-server
// that scripts/test-windows starts with certificates of its test CAs, after
// putting the first CA into the machine's trusted root store: the server is
// checked against the CA file alone when one is given, else against the
// Windows certificate stores, and its name always.

#include "lib/MemIniFile.h"
#include "support/TlsTestServers.h"
#include "transport/HTTPConnection.h"
#include "transport/UpdateServerSession.h"

#include <gtest/gtest.h>

#include <optional>

using namespace cu;

namespace {

class HttpsOnWindows : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        RegisterHttpTransport();
        const auto servers = test::TlsTestServersFromEnvironment();
        if (!servers)
            GTEST_SKIP() << test::NoTlsTestServers;
        S = *servers;
    }

    bool WinHttp() const { return GetParam() == "WINHTTP"; }

    // WinHTTP checks the name against the stores itself, and Wine's check
    // matches host names only (an address fails it even when the
    // certificate names it), so without a CA file the server is named
    // "localhost" there.
    std::string ForStores(std::string url) const {
        const size_t at = url.find("127.0.0.1");
        return WinHttp() && at != std::string::npos ? url.replace(at, 9, "localhost") : url;
    }

    // The text of the failure of one call, or nothing when it succeeded.
    std::optional<std::string> Call(const std::string& url, const std::string& caFile) const {
        TMemIniFile ini = cutest::SessionIni(GetParam(), url, caFile);
        TfxHTTPConnection t(&ini);
        try {
            t.ProcessJob("<SESSIONPROVIDER action=\"check_sessions_count\"/>", false);
            return std::nullopt;
        } catch (const Exception& e) {
            return e.Message;
        }
    }

    test::TTlsTestServers S;
};

TEST_P(HttpsOnWindows, SessionWithTheCAFile) {
    cutest::CheckSessionAndCompressedTasks(GetParam(), S.Url, S.CAFile);
}

TEST_P(HttpsOnWindows, TrustsTheCertificateStoresOrTheCAFileAloneAndChecksTheName) {
    struct TCase {
        const char* What;
        std::string Url, CAFile;
        bool Passes;
        // A part of the message; the system's WinHTTP says only that the
        // secure channel failed when its stores refuse.
        std::string Says;
    };
    const TCase cases[] = {
        {"the CA file", S.Url, S.CAFile, true, ""},
        {"the machine's ROOT store", ForStores(S.Url), "", true, ""},
        {"a server the store does not know, with its CA's file", S.UnknownCaUrl, S.OtherCAFile,
         true, ""},
        {"another CA file, though the store holds the CA", S.Url, S.OtherCAFile, false,
         "certificate"},
        {"a server of an unknown CA", ForStores(S.UnknownCaUrl), "", false,
         WinHttp() ? "" : "certificate"},
        {"another host name, with the CA file", S.WrongNameUrl, S.CAFile, false,
         "does not name the host 127.0.0.1"},
        {"another host name, with the CA in the store", ForStores(S.WrongNameUrl), "", false,
         WinHttp() ? "" : "does not name the host 127.0.0.1"},
        {"a CA file that is not there", S.Url, S.CAFile + ".missing", false, ".missing"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto failure = Call(c.Url, c.CAFile);
        if (c.Passes) {
            EXPECT_FALSE(failure) << *failure;
            continue;
        }
        ASSERT_TRUE(failure) << "the server was accepted";
        EXPECT_NE(failure->find(c.Says), std::string::npos) << *failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HttpsOnWindows, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
