// Base64 text of a get_file part: decoded without a fault, and what comes out
// goes back to the same bytes.
#include "lib/Base64.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    try {
        bytes = cu::Base64Decode(text);
    } catch (const cu::Exception&) {
        return 0;
    }
    if (bytes.size() > size)
        __builtin_trap();
    if (cu::Base64Decode(cu::Base64Encode(bytes)) != bytes)
        __builtin_trap();
    return 0;
}
