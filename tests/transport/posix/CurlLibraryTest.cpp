// The libcurl back end's library comes into the process only with that back
// end: a run over the default one never maps it (nor what it pulls in).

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

bool CurlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libcurl") != std::string::npos)
            return true;
    return false;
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
