// Both back ends against the update-server of this machine: a Windows
// program cannot start the native server, so scripts/test-windows starts it
// on loopback, with "a.ocx" in its release folder, and names it in
// CU_TEST_SERVER_URL.

#include "platform/Environment.h"
#include "transport/HTTPConnection.h"
#include "transport/UpdateServerSession.h"

#include <gtest/gtest.h>

namespace {

class NativeUpdateServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        cu::RegisterHttpTransport();
        const auto url = cu::GetEnvironmentValue("CU_TEST_SERVER_URL");
        if (!url || url->empty())
            GTEST_SKIP() << "no update-server given: scripts/test-windows starts one and names "
                            "it in CU_TEST_SERVER_URL";
        Url = *url;
    }
    std::string Url;
};

TEST_P(NativeUpdateServerTest, SessionAndCompressedTasks) {
    cutest::CheckSessionAndCompressedTasks(GetParam(), Url);
}

INSTANTIATE_TEST_SUITE_P(Backends, NativeUpdateServerTest, ::testing::Values("INDY", "WINHTTP"),
                         [](const auto& info) { return info.param; });

} // namespace
