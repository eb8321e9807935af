// The transport logs its steps: the whole suite runs with a home and log
// folder of its own.

#include "TestEnv.h"
#include "lib/Log.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TransportTestEnv : public ::testing::Environment {
public:
    void SetUp() override {
        FUser = std::make_unique<cu::test::UserEnv>();
        cu::InitLogDir();
    }
    void TearDown() override { FUser.reset(); }

private:
    std::unique_ptr<cu::test::UserEnv> FUser;
};

::testing::Environment* const Env = ::testing::AddGlobalTestEnvironment(new TransportTestEnv);

} // namespace
