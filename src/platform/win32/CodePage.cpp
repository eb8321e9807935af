/*
 * Converts text between UTF-8 and a named code page, with UTF-16 as the middle form. Writing to a
 * code page is strict: malformed UTF-8 or a character without a code throws ECodePageError, where
 * possible with its byte position. Reading is lenient and puts U+FFFD where a byte has no meaning.
 * Both directions first turn the name into a number, then branch off UTF-16, which is handled by
 * hand, before any system conversion.
 */
#include "platform/CodePage.h"

#include "platform/Utf16.h"

#include "platform/TextCase.h"
#include "platform/win32/WinApi.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

namespace cu {
namespace {

// Windows lists these numbers, but its conversion functions do not accept them for native
// programs.
constexpr UINT kUtf16LE = 1200;
constexpr UINT kUtf16BE = 1201;

// "ANSI" is the system's own code page; "CP1251", "WINDOWS-1251", "UTF-8",
// "UTF-16LE" and "UTF-16BE" name the others.
UINT CodePageNumber(const char* name) {
    // Names are compared in upper case, so "cp1251" works too.
    const std::string n = UpperCaseText(name);
    if (n == "ANSI")
        return ::GetACP();
    if (n == "UTF-8" || n == "UTF8")
        return CP_UTF8;
    if (n == "UTF-16LE")
        return kUtf16LE;
    if (n == "UTF-16BE")
        return kUtf16BE;
    for (const char* prefix : {"CP", "WINDOWS-"}) {
        const std::string_view p(prefix);
        if (n.starts_with(p) && n.size() > p.size()) {
            char* end = nullptr;
            const unsigned long cp = std::strtoul(n.c_str() + p.size(), &end, 10);
            CPINFO info;
            // The number must fill the rest of the name: "CP1251" gives 1251, but "CP125X" stops
            // at the X and is refused. Zero is excluded because the system takes it for the
            // default code page, and GetCPInfo rejects pages that are not installed.
            if (*end == 0 && cp > 0 && cp < 65536 && ::GetCPInfo(static_cast<UINT>(cp), &info))
                return static_cast<UINT>(cp);
        }
    }
    throw ECodePageError(std::string("Code page conversion between UTF-8 and ") + name +
                         " is not available");
}

std::string CodePageName(UINT cp) {
    return "CP" + std::to_string(cp);
}

// UTF-16 code units as bytes in the given order.
std::string UnitsToBytes(std::wstring_view w, bool bigEndian) {
    std::string out;
    out.reserve(w.size() * 2);
    for (const wchar_t c : w) {
        const auto lo = static_cast<char>(c & 0xFF), hi = static_cast<char>((c >> 8) & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

std::wstring BytesToUnits(std::string_view b, bool bigEndian) {
    std::wstring w;
    w.reserve(b.size() / 2 + 1);
    // Only whole pairs are read: the little-endian bytes 41 00 42 give 'A', and the lone 42
    // becomes U+FFFD below.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const auto first = static_cast<unsigned char>(b[i]),
                   second = static_cast<unsigned char>(b[i + 1]);
        w += static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    if (b.size() % 2)
        w += L'\xFFFD'; // a truncated unit
    return w;
}

// UTF-16 of well-formed UTF-8; raises naming the first bad byte.
std::wstring StrictWide(std::string_view text) {
    // The system call treats a length of zero as an error, which would look like bad UTF-8.
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n > 0)
        return Widen(text);
    // The whole text failed, so its sequences are tried one at a time to find the offset for the
    // message.
    for (size_t at = 0; at < text.size();) {
        const size_t len =
            std::min(Utf8SequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
        if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + at,
                                  static_cast<int>(len), nullptr, 0) <= 0)
            throw ECodePageError("The bytes at " + std::to_string(at) +
                                 " of the text are not valid UTF-8");
        at += len;
    }
    return Widen(text);
}

// Whether the code point at w[i..] has a byte sequence in `cp`.
bool Encodable(UINT cp, std::wstring_view w) {
    BOOL usedDefault = FALSE;
    const int n =
        ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                              nullptr, 0, nullptr, &usedDefault);
    return n > 0 && !usedDefault;
}

// The system's tables give the bytes these code pages leave undefined the C1
// control of the same number; none of them defines a C1 control otherwise.
bool WindowsCodePage(UINT cp) {
    // For example, byte 81 of code page 1252 is undefined but comes back as U+0081.
    return cp == 874 || (cp >= 1250 && cp <= 1258);
}

// For a single-byte code page: each byte's character, U+FFFD where the code
// page defines none.
const std::array<wchar_t, 256>& ByteTable(UINT cp) {
    // Guards both the map and the filling of a new table, so no thread sees one half built. The
    // returned reference outlives the lock because entries are never erased and map nodes do not
    // move.
    static std::mutex lock;
    static std::map<UINT, std::array<wchar_t, 256>> tables;
    std::lock_guard guard(lock);
    auto [it, added] = tables.try_emplace(cp);
    if (added)
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            wchar_t c = 0;
            const bool defined =
                ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &byte, 1, &c, 1) == 1 &&
                !(WindowsCodePage(cp) && c >= 0x80 && c <= 0x9F);
            it->second[b] = defined ? c : L'\xFFFD';
        }
    return it->second;
}

} // namespace

std::string Utf8ToCodePage(std::string_view text, const char* codePage) {
    const UINT cp = CodePageNumber(codePage);
    // Runs before the UTF-8 case, so that even text returned unchanged has been checked.
    const std::wstring w = StrictWide(text);
    // Must stay ahead of the conversion below: for UTF-8 the system call fails if given a pointer
    // for the default-character flag.
    if (cp == CP_UTF8)
        return std::string(text);
    if (cp == kUtf16LE || cp == kUtf16BE)
        return UnitsToBytes(w, cp == kUtf16BE);
    if (w.empty())
        return {};
    BOOL usedDefault = FALSE;
    const int n =
        ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                              nullptr, 0, nullptr, &usedDefault);
    // This first call only measured and tested; the second, with the same flags, fills exactly `n`
    // bytes. Lengths are explicit, so no terminator is counted.
    if (n > 0 && !usedDefault) {
        std::string out(static_cast<size_t>(n), '\0');
        ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                              out.data(), n, nullptr, nullptr);
        return out;
    }
    // Find the first character without a code, for the message.
    size_t at = 0;
    for (size_t i = 0; i < w.size();) {
        // `i` counts UTF-16 units and `at` UTF-8 bytes, moving one character at a time: a
        // surrogate pair is 2 units and 4 bytes. For "aЖ" in CP1252, 'a' passes and moves both to
        // 1, then Ж fails and is reported at byte 1.
        const size_t units = (w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < w.size()) ? 2 : 1;
        const size_t len = Utf8SequenceLength(static_cast<unsigned char>(text[at]));
        if (!Encodable(cp, w.substr(i, units)))
            throw ECodePageError("The character \"" + std::string(text.substr(at, len)) +
                                 "\" at byte " + std::to_string(at) +
                                 " of the text has no code in code page " + CodePageName(cp));
        i += units;
        at += len;
    }
    // Reached if every character passes alone although the whole text did not.
    throw ECodePageError("The text has no code in code page " + CodePageName(cp));
}

std::string CodePageToUtf8(std::string_view bytes, const char* codePage) {
    const UINT cp = CodePageNumber(codePage);
    if (cp == kUtf16LE || cp == kUtf16BE)
        return Narrow(BytesToUnits(bytes, cp == kUtf16BE));
    if (bytes.empty())
        return {};
    CPINFO info{};
    // Single-byte pages go through the table, because the system alone would turn undefined bytes
    // of the Windows pages into control characters instead of U+FFFD.
    if (cp != CP_UTF8 && ::GetCPInfo(cp, &info) && info.MaxCharSize == 1) {
        const auto& table = ByteTable(cp);
        std::wstring w;
        w.reserve(bytes.size());
        for (const char b : bytes)
            w += table[static_cast<unsigned char>(b)];
        return Narrow(w);
    }
    // Multi-byte code pages: the system marks what it cannot decode itself.
    const int n =
        ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return Narrow(w);
}

} // namespace cu
