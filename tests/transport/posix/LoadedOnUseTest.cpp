// Libraries that only one feature needs come into the process only with that
// feature: a run over the default back end and without a proxy maps neither
// libcurl nor the Kerberos libraries (nor what they pull in).

#include "transport/GSSNegotiate.h"
#include "transport/HTTPClient.h"
#include "transport/LoopbackHTTP.h"
#include "transport/PooledHTTPBackend.h"
#include "transport/SystemHTTPBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace cu;
using namespace cutest;

namespace {

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + library) != std::string::npos)
            return true;
    return false;
}

bool CurlMapped() {
    return Mapped("libcurl");
}

} // namespace

TEST(CurlLibrary, LoadedOnlyWhenItsBackEndIsMade) {
    // A fresh process of this program, so that no earlier test has loaded it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int faults = CurlMapped() ? 1 : 0;
            {
                LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "ok"); });
                IfxHttpResponsePtr r;
                if (!CreateHttpRequest(CreateIndyHttpLib())->Get(server.Url("/"), "", r))
                    faults |= 8;
            }
            faults |= CurlMapped() ? 2 : 0;
            const IfxHttpLibPtr curl = CreateWinHttpLib();
            faults |= CurlMapped() ? 0 : 4;
            std::exit(faults);
        },
        testing::ExitedWithCode(0), "")
        << "exit code bits: 1 mapped at start, 2 mapped by the default back end, 4 not mapped "
           "by its own, 8 the default back end's request failed";
}

TEST(GSSLibrary, LoadedOnlyWhenASignOnNeedsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // No ticket cache of the user running the tests, and no realm to
            // look up: the sign-on fails at once, with the library's reason.
            setenv("KRB5CCNAME", "FILE:/nonexistent/cu-no-ticket", 1);
            setenv("KRB5_CONFIG", "/dev/null", 1);
            int faults = 0;
            for (const char* library : {"libgssapi_krb5", "libkrb5."})
                faults |= Mapped(library) ? 1 : 0;
            {
                LoopbackServer server([](const SeenRequest&, auto& resp) { Reply(resp, "ok"); });
                IfxHttpResponsePtr r;
                if (!CreateHttpRequest(CreateIndyHttpLib())->Get(server.Url("/"), "", r))
                    faults |= 8;
            }
            faults |= Mapped("libgssapi_krb5") ? 2 : 0;
            const std::string why = KerberosProblem("proxy.invalid");
            faults |= Mapped("libgssapi_krb5") && Mapped("libkrb5.") ? 0 : 4;
            faults |= why.rfind("Kerberos sign-on: ", 0) == 0 ? 0 : 16;
            std::exit(faults);
        },
        testing::ExitedWithCode(0), "")
        << "exit code bits: 1 mapped at start, 2 mapped by the default back end, 4 not mapped "
           "by a sign-on, 8 the default back end's request failed, 16 no reason given";
}
