// A server may announce the largest answer allowed and send next to nothing:
// the room a back end makes for the body is not memory in use until bytes
// arrive to fill it.

#include "transport/HTTPBackendFixture.h"
#include "transport/HTTPClient.h"
#include "transport/LoopbackHTTP.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

using namespace cu;
using namespace cutest;

namespace {

long PeakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(AnswerRoom, AnAnnouncedBodyCostsOnlyWhatArrives) {
    // A fresh process each, so that the peak is this request's alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const long announcedMiB = 200;
    for (const std::string lib : {"INDY", "WINHTTP"}) {
        EXPECT_EXIT(
            {
                HostileServer server([&](HostileServer&, auto& so) {
                    HostileServer::Send(so, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                std::to_string(announcedMiB << 20) +
                                                "\r\n\r\nten bytes.");
                });
                const auto request = CreateHttpRequest(MakeLib(lib));
                const long before = PeakRssKiB();
                std::string text;
                bool failed = false;
                try {
                    request->PostFormString(server.Url("/"), "a=1", text);
                } catch (const std::exception&) {
                    failed = true; // the body was cut short
                }
                const long grownMiB = (PeakRssKiB() - before) / 1024;
                std::exit(failed && grownMiB < announcedMiB / 4 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << lib << ": the cut answer must fail, and its announced size must not be taken";
    }
}
