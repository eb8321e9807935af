/*
 * Converts text between UTF-8 and UTF-16 in two passes: one API call measures the result, and a
 * second fills a string of exactly that size.
 */
#include "platform/win32/WideText.h"

#include <climits>
#include <stdexcept>
#include <windows.h>

namespace cu {
namespace {

int CheckedLength(size_t n) {
    // The API takes lengths as int; a larger size would turn negative or too short in the cast.
    if (n > static_cast<size_t>(INT_MAX))
        throw std::length_error("Text too long for conversion: " + std::to_string(n) + " units");
    return static_cast<int>(n);
}

} // namespace

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int inLen = CheckedLength(utf8.size());
    // With an explicit input length the view needs no terminator, and n counts none.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int inLen = CheckedLength(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace cu
