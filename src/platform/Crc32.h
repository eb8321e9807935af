#pragma once

#include <cstddef>
#include <cstdint>

namespace cu {

// The standard CRC-32 (that of zlib and gzip) of `size` bytes, continued
// from `crc` (0 to begin), by the fastest routine the platform offers:
// every run sums the whole program folder.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

} // namespace cu
