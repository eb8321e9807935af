/*
 * Sets or removes environment variables, calls WaitTimes() afresh and compares the returned fields
 * with expected numbers.
 */
#include "updater/WaitTimes.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(WaitTimes, ShippedValuesUnlessAPositiveNumberIsGiven) {
    // Null text means the variable is unset; "12x" expects 100, not 12, so trailing characters
    // void the whole number.
    const struct {
        const char* text;
        int waits;
    } cases[] = {{nullptr, 100}, {"7", 7}, {"0", 100}, {"-3", 100}, {"12x", 100}, {"", 100}};
    for (const auto& c : cases) {
        std::unique_ptr<test::ScopedEnv> env;
        if (c.text)
            env = std::make_unique<test::ScopedEnv>("CU_PARENT_WAITS", c.text);
        else
            RemoveEnvironmentValue("CU_PARENT_WAITS");
        EXPECT_EQ(WaitTimes().ParentWaits, c.waits) << (c.text ? c.text : "(unset)");
    }
    // Values inherited from the calling environment could otherwise replace the defaults expected
    // below.
    for (const char* name : {"CU_PARENT_WAIT_MS", "CU_RESTART_TRIES", "CU_RESTART_WAIT_MS"})
        RemoveEnvironmentValue(name);
    const TWaitTimes shipped = WaitTimes();
    EXPECT_EQ(shipped.ParentWaitMs, 1000);
    EXPECT_EQ(shipped.RestartTries, 10);
    EXPECT_EQ(shipped.RestartWaitMs, 1000);
}
