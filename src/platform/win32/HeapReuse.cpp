#include "platform/HeapReuse.h"

namespace cu {

void KeepFreedBuffersForReuse() {
    // The process heap already keeps freed blocks below its own large-block
    // threshold (512 KiB on 64-bit systems) for reuse; answer parts are
    // smaller, so there is nothing to set.
}

} // namespace cu
