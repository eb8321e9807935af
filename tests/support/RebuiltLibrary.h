#pragma once
// Bytes that stand for a program library and its rebuilt version: random, so
// nothing but an older version shrinks them, and rebuilt with a few bytes
// changed throughout and a block inserted, as a recompiled library differs.

#include <cstddef>
#include <random>
#include <string>

namespace cu::test {

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

inline std::string Rebuilt(std::string s) {
    for (size_t at = 1000; at < s.size(); at += 40000)
        s[at] = static_cast<char>(s[at] ^ 0x5A);
    s.insert(s.size() / 2, RandomBytes(3000, 9));
    return s;
}

} // namespace cu::test
