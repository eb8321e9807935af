/*
 * Converts between UTF-8 and UTF-16LE held in byte strings, and checks UTF-8. DecodeUtf8 reports
 * malformed input by a value no text can contain; IsValidUtf8 stops on it, while NextUtf8 turns it
 * into U+FFFD for conversion. The opposite direction finds surrogate pairs itself and leaves the
 * encoding to AppendUtf8. Both directions have a short path for ASCII.
 */
#include "platform/Utf16.h"

#include "platform/TextCase.h"

#include <cstdint>

namespace cu {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Marks a malformed sequence apart from a real U+FFFD in the text.
constexpr char32_t kMalformed = 0x110000;

// Next code point of UTF-8 text; a malformed sequence consumes one byte and
// gives kMalformed.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest code point that needs this length; a smaller result is an
        // overlong form and is refused below.
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return kMalformed;
    }
    // `i` already stands past the lead, so exactly `extra` more bytes must remain.
    if (i + extra > s.size())
        return kMalformed;
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return kMalformed;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kMalformed;
    return cp;
}

char32_t NextUtf8(std::string_view s, size_t& i) {
    const char32_t cp = DecodeUtf8(s, i);
    return cp == kMalformed ? kReplacement : cp;
}

} // namespace

// Both conversions write through raw pointers into a buffer sized for the
// worst case: hives are converted whole at every change.
std::string Utf8ToUtf16LE(std::string_view utf8) {
    // One input byte yields at most one two-byte unit, and four bytes yield at most two units, so
    // twice the input size always holds the result. `put` relies on this and checks no bounds.
    std::string out(utf8.size() * 2, '\0');
    char* o = out.data();
    auto put = [&o](uint32_t unit) {
        *o++ = static_cast<char>(unit & 0xFF);
        *o++ = static_cast<char>(unit >> 8);
    };
    const char* p = utf8.data();
    for (size_t i = 0, n = utf8.size(); i < n;) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            put(static_cast<unsigned char>(p[i++]));
            continue;
        }
        const char32_t cp = NextUtf8(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits give 0xD83D, its lower ten
            // 0xDE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string Utf16LEToUtf8(std::string_view utf16le) {
    std::string out;
    out.reserve(utf16le.size() * 2);
    const auto* b = reinterpret_cast<const unsigned char*>(utf16le.data());
    const size_t units = utf16le.size() / 2;
    // Puts the low byte first regardless of the machine's own byte order; `k` counts units, not
    // bytes.
    auto unit = [b](size_t k) { return static_cast<uint32_t>(b[2 * k] | (b[2 * k + 1] << 8)); };
    size_t k = 0;
    while (k < units) {
        // Runs of ASCII go in one append.
        size_t run = k;
        while (run < units && b[2 * run + 1] == 0 && b[2 * run] < 0x80)
            ++run;
        if (run > k) {
            const size_t at = out.size();
            out.resize(at + (run - k));
            char* o = out.data() + at;
            for (; k < run; ++k)
                *o++ = static_cast<char>(b[2 * k]);
            continue;
        }
        const uint32_t u = unit(k);
        // A high surrogate counts only with a low one right after it. Either half alone becomes
        // U+FFFD and consumes one unit, so the unit after it is still read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
            unit(k + 1) <= 0xDFFF) {
            AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00), out);
            k += 2;
        } else {
            AppendUtf8(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u, out);
            ++k;
        }
    }
    // An odd last byte is half a unit; it is marked rather than dropped silently.
    if (utf16le.size() % 2)
        AppendUtf8(kReplacement, out);
    return out;
}

// Judges by the lead byte alone: continuation bytes and 0xF8 upwards give 1, and the bytes that
// follow are not checked.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80)
            ++i;
        else if (DecodeUtf8(text, i) == kMalformed)
            return false;
    }
    return true;
}

} // namespace cu
