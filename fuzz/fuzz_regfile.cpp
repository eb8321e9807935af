#include "platform/RegFile.h"

#include <cstdlib>

// Hive files from anywhere: parsing either fails with the registry error or
// gives a tree that writes and reads back to the same file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const cu::TRegKey tree = cu::ParseRegFile(bytes, "HKEY_CURRENT_USER", "fuzz.reg");
        const std::string once = cu::FormatRegFile(tree);
        const std::string twice =
            cu::FormatRegFile(cu::ParseRegFile(once, "HKEY_CURRENT_USER", "fuzz.reg"));
        if (once != twice)
            std::abort();
    } catch (const cu::ERegistryException&) {
    }
    return 0;
}
