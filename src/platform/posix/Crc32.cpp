#include "platform/Crc32.h"

#include <libdeflate.h>

namespace cu {

// libdeflate folds with carry-less multiplication where the processor has
// it, several times zlib's speed on the same bytes.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    return libdeflate_crc32(crc, data, size);
}

} // namespace cu
