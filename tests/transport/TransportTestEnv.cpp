// The transport logs its steps: the whole suite runs with a home and log
// folder of its own. The test servers use the network library's sockets,
// which need the system's network layer started.

#include "TestEnv.h"
#include "lib/Log.h"

#include <Poco/Net/Net.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

class TransportTestEnv : public ::testing::Environment {
public:
    void SetUp() override {
        Poco::Net::initializeNetwork();
        FUser = std::make_unique<cu::test::UserEnv>();
        cu::InitLogDir();
    }
    void TearDown() override { FUser.reset(); }

private:
    std::unique_ptr<cu::test::UserEnv> FUser;
};

::testing::Environment* const Env = ::testing::AddGlobalTestEnvironment(new TransportTestEnv);

} // namespace
