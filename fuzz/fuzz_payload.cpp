#include "lib/PayloadCompression.h"

#include <cstdlib>

// A received "gzipv2" body either expands or fails with the data error; a
// payload we compress always expands back to itself (less trailing blanks).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cu::SetPayloadExpansionLimit(size_t(16) << 20);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string payload = "gzipv2" + input;
    try {
        cu::ExpandPayload(payload);
    } catch (const cu::ECompressionError&) {
    }

    // A short plain payload that itself starts with the prefix is ambiguous
    // by design of the framing; it is not a round-trip case.
    if (input.size() <= cu::CompressionThreshold && cu::IsCompressedPayload(input))
        return 0;
    std::string packed = input;
    cu::CompressPayload(packed);
    cu::ExpandPayload(packed);
    std::string expected = input;
    if (input.size() > cu::CompressionThreshold) {
        while (!expected.empty() && uint8_t(expected.back()) <= 32)
            expected.pop_back();
    }
    if (packed != expected)
        std::abort();
    return 0;
}
