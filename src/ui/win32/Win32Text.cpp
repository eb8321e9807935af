/*
 * Converts text between UTF-8 and UTF-16 in two passes: the first call measures the result, the
 * second fills a string of that size.
 */
#include "ui/win32/Win32Text.h"

#include <windows.h>

namespace cu::win32 {

std::wstring Wide(std::string_view utf8) {
    // The system call rejects a length of 0, so empty text is answered here.
    if (utf8.empty())
        return {};
    // The length is passed explicitly, so the view needs no terminating null and none is counted
    // in n.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::wstring WideLines(std::string_view utf8) {
    const std::wstring text = Wide(utf8);
    std::wstring out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            out += L"\r\n";
            // CR LF and LF CR each count as one break, while two equal characters are two:
            // "a\n\nb" keeps its empty line.
            const wchar_t pair = c == L'\r' ? L'\n' : L'\r';
            if (i + 1 < text.size() && text[i + 1] == pair)
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

} // namespace cu::win32
