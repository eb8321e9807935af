#include "platform/LocalTime.h"

#include <ctime>

namespace cu {

int64_t LocalUtcOffset(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    return tm.tm_gmtoff;
}

int64_t LocalToUnix(int64_t localSeconds) {
    // Start from the offset at the same instant read as UTC, then settle it.
    int64_t guess = localSeconds - LocalUtcOffset(localSeconds);
    guess = localSeconds - LocalUtcOffset(guess);
    return guess;
}

} // namespace cu
