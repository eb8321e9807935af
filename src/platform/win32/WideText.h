#pragma once

#include <string>
#include <string_view>

namespace cu {

// UTF-8 <-> UTF-16 for the wide-character Windows API. Invalid input becomes
// U+FFFD rather than failing.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

} // namespace cu
