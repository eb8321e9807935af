#include "platform/Crc32.h"

#include <zlib.h>

#include <algorithm>

namespace cu {

// zlib's own routine: the Windows build carries zlib already, and a faster
// sum would cost it one more cross-built library.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    // zlib takes at most a 32-bit length per call.
    constexpr size_t slice = size_t(1) << 30;
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong sum = crc;
    for (size_t i = 0; i < size; i += slice)
        sum = crc32(sum, bytes + i, uInt(std::min(slice, size - i)));
    return static_cast<uint32_t>(sum);
}

} // namespace cu
