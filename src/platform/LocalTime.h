#pragma once

#include <cstdint>

namespace cu {

// Offset of local time from UTC, in seconds, at the given UTC instant
// (seconds since 1970-01-01 UTC); it follows the zone's daylight-saving rules.
int64_t LocalUtcOffset(int64_t unixSeconds);

// The UTC instant of a local wall-clock time given as seconds since
// 1970-01-01 00:00 local. A local hour that occurs twice or not at all at a
// daylight-saving change resolves to a nearby instant.
int64_t LocalToUnix(int64_t localSeconds);

} // namespace cu
