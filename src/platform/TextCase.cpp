/*
 * Folds and compares UTF-8 text one code point at a time. Text runs through Decode, then Lower or
 * Upper, and for conversions through Encode, while comparisons stop at the folded code points. An
 * invalid byte travels as a value above the Unicode range, which the case maps leave alone and
 * Encode turns back into the same byte. Pure ASCII names skip decoding in LowerCaseTextTo.
 */
#include "platform/TextCase.h"

#include <cstdint>

namespace cu {
namespace {

// Decodes one code point at `i`; an invalid sequence yields its first byte
// mapped above the Unicode range so it never equals a real character.
char32_t Decode(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) -> int {
        // A sequence cut off by the end of the text counts as invalid instead of being read past
        // the view.
        if (i + k >= s.size())
            return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        const int c1 = cont(1);
        // Leads 0xC0 and 0xC1 could only spell characters below 0x80 in an overlong form, so they
        // are refused. For D0 90 the result is (0x10 << 6) | 0x10 = 0x410.
        if (c1 >= 0 && b0 >= 0xC2) {
            i += 2;
            return (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
        }
    } else if ((b0 & 0xF0) == 0xE0) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
        if (c2 >= 0) {
            const char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
            // Refuses overlong forms and the surrogate range, which UTF-8 may not carry.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                i += 3;
                return cp;
            }
        }
    } else if ((b0 & 0xF8) == 0xF0) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
        if (c3 >= 0) {
            const char32_t cp = (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) |
                                (char32_t(c2) << 6) | char32_t(c3);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                i += 4;
                return cp;
            }
        }
    }
    // Only one byte is consumed, so a valid character right after a bad byte is still found.
    ++i;
    return 0x110000 + b0;
}

void Encode(char32_t cp, std::string& out) {
    // Undoes the mark set by Decode: byte 0xFF arrives as 0x1100FF and leaves as 0xFF.
    if (cp >= 0x110000) {
        out.push_back(static_cast<char>(cp - 0x110000));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t Lower(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0x0410 && c <= 0x042F) // А..Я
        return c + 0x20;
    // This block sits 0x50 below its small letters, not 0x20: Ё U+0401 becomes ё U+0451.
    if (c >= 0x0400 && c <= 0x040F) // Ѐ..Џ, Ё among them
        return c + 0x50;
    return c;
}

char32_t Upper(char32_t c) {
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0x0430 && c <= 0x044F)
        return c - 0x20;
    if (c >= 0x0450 && c <= 0x045F)
        return c - 0x50;
    return c;
}

template <char32_t (*Map)(char32_t)> std::string Convert(std::string_view text) {
    std::string out;
    // Both letters of each mapped pair take equally many UTF-8 bytes, so the result has exactly
    // the input's size.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        Encode(Map(Decode(text, i)), out);
    return out;
}

} // namespace

void LowerCaseTextTo(std::string_view text, std::string& out) {
    out.assign(text);
    // File names are mostly ASCII: bytes below 0x80 fold in place, and
    // only a name with other bytes goes through decoding.
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Starts again from `text`, replacing whatever the loop has already folded in `out`.
            out = Convert<Lower>(text);
            return;
        }
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
}

std::string LowerCaseText(std::string_view text) {
    std::string out;
    LowerCaseTextTo(text, out);
    return out;
}
std::string UpperCaseText(std::string_view text) {
    return Convert<Upper>(text);
}

int CompareText(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = Lower(Decode(a, i));
        const char32_t cb = Lower(Decode(b, j));
        // The first differing character decides, whatever the lengths: "b" sorts after "Abc".
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // All characters so far were equal, so the text with some left sorts after its own prefix.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    // ASCII folding never changes the length, so different sizes settle the answer without a look
    // at the bytes.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
    Encode(cp < 0x110000 ? cp : 0xFFFD, out);
}

} // namespace cu
