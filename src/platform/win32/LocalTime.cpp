#include "platform/LocalTime.h"

#include "platform/win32/WinApi.h"

namespace cu {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

SYSTEMTIME ToSystemTime(int64_t unixSeconds) {
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds * 10000000LL + kUnixEpochTicks);
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME st{};
    ::FileTimeToSystemTime(&ft, &st);
    return st;
}

int64_t ToUnixSeconds(const SYSTEMTIME& st) {
    FILETIME ft{};
    ::SystemTimeToFileTime(&st, &ft);
    const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - kUnixEpochTicks) / 10000000LL;
}

} // namespace

int64_t LocalUtcOffset(int64_t unixSeconds) {
    // Outside the range FILETIME can hold there is no zone rule to apply.
    if (unixSeconds < -11644473600LL || unixSeconds > 910692730085LL)
        return 0;
    const SYSTEMTIME utc = ToSystemTime(unixSeconds);
    // The zone's rules of that very year: daylight-saving dates have moved
    // over the years.
    TIME_ZONE_INFORMATION zone{};
    const TIME_ZONE_INFORMATION* rules =
        ::GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ? &zone : nullptr;
    SYSTEMTIME local{};
    if (!::SystemTimeToTzSpecificLocalTime(rules, &utc, &local))
        return 0;
    return ToUnixSeconds(local) - unixSeconds;
}

int64_t LocalToUnix(int64_t localSeconds) {
    // Start from the offset at the same instant read as UTC, then settle it.
    int64_t guess = localSeconds - LocalUtcOffset(localSeconds);
    guess = localSeconds - LocalUtcOffset(guess);
    return guess;
}

} // namespace cu
