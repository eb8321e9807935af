/*
 * Converts UTF-8 text to wide text in which each line break is CR LF.
 */
#include "app/win32/Win32Text.h"

namespace cu::win32 {

std::wstring WideLines(std::string_view utf8) {
    const std::wstring text = Widen(utf8);
    std::wstring out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            out += L"\r\n";
            // A mixed pair, CR LF or LF CR, is one break; two equal characters, such as LF LF,
            // remain two.
            const wchar_t pair = c == L'\r' ? L'\n' : L'\r';
            if (i + 1 < text.size() && text[i + 1] == pair)
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace cu::win32
