#pragma once

#include <string>
#include <string_view>

namespace cu {

// UTF-16LE byte strings, the text form of registry data and of files that
// Windows tools write. Invalid input becomes U+FFFD rather than failing, so a
// damaged byte never makes a whole file unreadable.
std::string Utf8ToUtf16LE(std::string_view utf8);
std::string Utf16LEToUtf8(std::string_view utf16le);

// Whether the bytes are well-formed UTF-8 (text saved in a Windows code page
// usually is not, once it holds a letter outside ASCII).
bool IsValidUtf8(std::string_view text);

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char lead);

} // namespace cu
