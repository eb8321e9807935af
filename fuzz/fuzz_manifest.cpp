// A release manifest as the updater reads it from a server or a share,
// before any signature is checked: read, written back, and read again.
#include "lib/ReleaseManifest.h"
#include "platform/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cu::TReleaseManifest m;
    try {
        m = cu::ParseManifest(text);
    } catch (const cu::Exception&) {
        return 0;
    }
    // What was read must write back to a manifest that reads the same.
    if (cu::FormatManifest(cu::ParseManifest(cu::FormatManifest(m))) != cu::FormatManifest(m))
        std::abort();
    return 0;
}
