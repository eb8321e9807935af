#pragma once

#include "lib/PayloadCompression.h"

#include <random>
#include <string>

namespace cu::test {

// Table-like XML text of the given size, the same for every call.
inline std::string Xmlish(size_t size) {
    std::string s;
    std::mt19937 rnd(7);
    while (s.size() < size)
        s += "<ROW id=\"" + std::to_string(rnd() % 1000) + "\">Строка</ROW>\n";
    s.resize(size);
    return s;
}

inline std::string Expanded(std::string bytes) {
    ExpandPayload(bytes);
    return bytes;
}

} // namespace cu::test
