#include "platform/FileMask.h"

#include "platform/TextCase.h"

#include <string>

namespace cu {
namespace {

// Byte length of the UTF-8 character that starts at `i`; a stray byte
// counts as one character so that any input matches deterministically.
size_t CharLen(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + n > s.size())
        return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

// Matches one name character against the set that starts after "[" at
// `p`; returns the position after "]", or npos when the set is not closed
// (the "[" is then an ordinary character).
size_t MatchSet(std::string_view mask, size_t p, std::string_view ch, bool& hit) {
    bool negate = false;
    if (p < mask.size() && mask[p] == '!') {
        negate = true;
        ++p;
    }
    hit = false;
    bool first = true;
    while (p < mask.size() && (mask[p] != ']' || first)) {
        first = false;
        const size_t lo = CharLen(mask, p);
        std::string_view from = mask.substr(p, lo);
        p += lo;
        std::string_view to = from;
        if (p + 1 < mask.size() && mask[p] == '-' && mask[p + 1] != ']') {
            const size_t hi = CharLen(mask, p + 1);
            to = mask.substr(p + 1, hi);
            p += 1 + hi;
        }
        // Same-length UTF-8 sequences order like their code points.
        auto le = [](std::string_view a, std::string_view b) {
            return a.size() != b.size() ? a.size() < b.size() : a <= b;
        };
        if (le(from, ch) && le(ch, to))
            hit = true;
    }
    if (p >= mask.size())
        return std::string_view::npos;
    hit = hit != negate;
    return p + 1;
}

// The general walk over a folded name and a folded mask.
bool MatchFolded(const std::string& name, const std::string& mask) {
    size_t n = 0, m = 0;
    // Backtracking point of the last "*": where it stood in the mask and how
    // much of the name it has swallowed so far.
    size_t starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
            continue;
        }
        const size_t len = CharLen(name, n);
        if (m < mask.size()) {
            if (mask[m] == '?') {
                n += len;
                ++m;
                continue;
            }
            if (mask[m] == '[') {
                bool hit = false;
                const size_t after =
                    MatchSet(mask, m + 1, std::string_view(name).substr(n, len), hit);
                if (after != std::string::npos) {
                    if (hit) {
                        n += len;
                        m = after;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++n;
                    ++m;
                    continue;
                }
            } else {
                const size_t mlen = CharLen(mask, m);
                if (mlen == len && mask.compare(m, mlen, name, n, len) == 0) {
                    n += len;
                    m += mlen;
                    continue;
                }
            }
        }
        if (starMask == std::string::npos)
            return false;
        starName += CharLen(name, starName);
        n = starName;
        m = starMask;
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

TFileMask::TFileMask(std::string_view mask) : FEmpty(mask.empty()) {
    if (mask == "*.*") {
        FKind = mkAll;
        return;
    }
    LowerCaseTextTo(mask, FFolded);
    if (FFolded.empty()) {
        FKind = mkLiteral;
        return;
    }
    const bool wild = FFolded.find_first_of("*?[") != std::string::npos;
    const std::string_view rest = std::string_view(FFolded).substr(1);
    if (!wild) {
        FKind = mkLiteral;
    } else if (FFolded[0] == '*' && rest.find_first_of("*?[") == std::string_view::npos &&
               (rest.empty() || (static_cast<unsigned char>(rest[0]) & 0xC0) != 0x80)) {
        // An ending that starts with a whole character begins where a
        // character of the name does, so a byte comparison is exact.
        FKind = mkEnding;
        FFolded.erase(0, 1);
    }
}

bool TFileMask::Matches(std::string_view nameIn) const {
    if (FKind == mkAll)
        return true;
    thread_local std::string name;
    LowerCaseTextTo(nameIn, name);
    switch (FKind) {
    case mkLiteral:
        return name == FFolded;
    case mkEnding:
        return std::string_view(name).ends_with(FFolded);
    default:
        return MatchFolded(name, FFolded);
    }
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    return TFileMask(mask).Matches(name);
}

} // namespace cu
