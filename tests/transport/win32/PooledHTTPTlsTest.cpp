// HTTPS through the default back end on Windows, against the native
// update-server that scripts/test-windows starts with certificates of its
// test CAs, after putting the first CA into the machine's trusted root
// store: the server is checked against the CA file alone when one is given,
// else against the Windows certificate stores, and its name always.

#include "lib/MemIniFile.h"
#include "support/TlsTestServers.h"
#include "transport/HTTPConnection.h"
#include "transport/UpdateServerSession.h"

#include <gtest/gtest.h>

#include <optional>

using namespace cu;

namespace {

class IndyHttpsOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterHttpTransport();
        const auto servers = test::TlsTestServersFromEnvironment();
        if (!servers)
            GTEST_SKIP() << test::NoTlsTestServers;
        S = *servers;
    }

    // The text of the failure of one call, or nothing when it succeeded.
    static std::optional<std::string> Call(const std::string& url, const std::string& caFile) {
        TMemIniFile ini = cutest::SessionIni("", url, caFile);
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

TEST_F(IndyHttpsOnWindows, SessionWithTheCAFile) {
    cutest::CheckSessionAndCompressedTasks("", S.Url, S.CAFile);
}

TEST_F(IndyHttpsOnWindows, TrustsTheCertificateStoresOrTheCAFileAloneAndChecksTheName) {
    struct TCase {
        const char* What;
        std::string Url, CAFile;
        const char* Refusal; // a part of the message; null: the call succeeds
    };
    const TCase cases[] = {
        {"the CA file", S.Url, S.CAFile, nullptr},
        {"the machine's ROOT store", S.Url, "", nullptr},
        {"another CA file, though the store holds the CA", S.Url, S.OtherCAFile, "certificate"},
        {"a server of an unknown CA", S.UnknownCaUrl, "", "certificate"},
        {"another host name, with the CA file", S.WrongNameUrl, S.CAFile,
         "does not name the host 127.0.0.1"},
        {"another host name, with the CA in the store", S.WrongNameUrl, "",
         "does not name the host 127.0.0.1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto failure = Call(c.Url, c.CAFile);
        if (!c.Refusal) {
            EXPECT_FALSE(failure) << *failure;
            continue;
        }
        ASSERT_TRUE(failure) << "the server was accepted";
        EXPECT_NE(failure->find(c.Refusal), std::string::npos) << *failure;
    }
}

} // namespace
