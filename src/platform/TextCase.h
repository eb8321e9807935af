#pragma once

#include <string>
#include <string_view>

namespace cu {

// Letter case of UTF-8 text, folding Latin and Cyrillic letters (the letters
// file names and Russian texts of this program use). Invalid UTF-8 bytes are
// kept as they are and compare by byte value.
std::string LowerCaseText(std::string_view text);
// The same into `out` (replaced), whose storage is reused: for callers that
// fold many names in a row.
void LowerCaseTextTo(std::string_view text, std::string& out);
std::string UpperCaseText(std::string_view text);

// Compares two texts without regard to letter case: <0, 0 or >0, ordering by
// the lower-case code points.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Appends one code point as UTF-8 (U+FFFD for one outside Unicode).
void AppendUtf8(char32_t cp, std::string& out);

// ASCII-only case folding, for names that the protocol defines in ASCII.
bool SameTextAscii(std::string_view a, std::string_view b);

// Transparent comparator for ordered containers keyed without regard to case.
struct TextLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

} // namespace cu
