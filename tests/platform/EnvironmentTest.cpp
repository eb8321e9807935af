#include "platform/Environment.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace cu;

// Values round-trip in UTF-8; the C run-time's getenv, which the rest of the
// program reads settings with, sees the change too.
TEST(Environment, SetReadAndRemove) {
    const std::string name = "CU_ENVIRONMENT_TEST";
    for (const std::string value : {"Общая папка", "a=b;c", "plain"}) {
        SetEnvironmentValue(name, value);
        EXPECT_EQ(GetEnvironmentValue(name), value);
    }
    ASSERT_NE(std::getenv(name.c_str()), nullptr);
    EXPECT_STREQ(std::getenv(name.c_str()), "plain");

    RemoveEnvironmentValue(name);
    EXPECT_EQ(GetEnvironmentValue(name), std::nullopt);
    EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    RemoveEnvironmentValue(name); // removing what is not there is no error
}
