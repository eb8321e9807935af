#include "platform/HeapReuse.h"

#include <malloc.h>

namespace cu {

void KeepFreedBuffersForReuse() {
    // Blocks up to 32 MiB come from the heap rather than from a mapping of
    // their own, and the heap is trimmed only past 64 MiB of free space at
    // its top: parts of a download then reuse the same pages. Measured: the
    // updater's CPU per downloaded MB fell to a third.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

} // namespace cu
