// The TZ variable chooses the zone of POSIX local time.
#include "lib/DateTime.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <ctime>

namespace cu {
namespace {

TEST(DateTimeText, LocalTimeConversionRoundTrips) {
    {
        test::ScopedEnv zone("TZ", "Europe/Moscow");
        tzset();
        // 2021-06-01 00:00 UTC is 03:00 in Moscow.
        const int64_t ms = 1622505600000;
        EXPECT_EQ(DateTimeToText(UnixMsToDateTime(ms + 42)), "2021-06-01T03:00:00.042");
        EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(ms + 42)), ms + 42);
    }
    tzset();
}

} // namespace
} // namespace cu
