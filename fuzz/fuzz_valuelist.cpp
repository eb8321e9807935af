#include "lib/PayloadCompression.h"

#include <cstdlib>

// Value-list text of any shape reads within bounds or raises the bounds
// error; a list written as text reads back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int32_t cols = data[0] % 16, rows = data[1] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    cu::Variant v;
    try {
        cu::TextToVariantArray(text, cols, rows, v, (data[0] & 0x80) != 0);
    } catch (const cu::EVariantError&) {
    }

    // Items cut at NUL bytes; CR is not carried by the text form.
    std::vector<cu::Variant> items;
    std::string item;
    for (const char c : text) {
        if (c == '\0') {
            items.emplace_back(item);
            item.clear();
        } else if (c != '\r') {
            item.push_back(c);
        }
    }
    items.emplace_back(item);
    const cu::Variant list = cu::VarArrayOf(items);
    cu::Variant back;
    cu::TextToVariantArray(cu::VariantArrayToText(list) + "\n", int32_t(items.size()), 0, back,
                           true);
    if (!(back == list))
        std::abort();
    return 0;
}
