#include "lib/DateTime.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstdlib>

// Any text either converts or raises; a converted value written back as text
// reads back as the same value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    cu::TDateTime value = 0;
    try {
        value = cu::TextToDateTime(text);
    } catch (const cu::Exception&) {
        return 0;
    }
    const std::string again = cu::DateTimeToText(value);
    if (std::fabs(cu::TextToDateTime(again) - value) > 0.5 / cu::MSecsPerDay)
        std::abort();
    return 0;
}
