#pragma once

#include <string>
#include <string_view>

namespace cu::win32 {

// Texts are UTF-8 in memory; the window API speaks UTF-16. CR alone or LF
// alone breaks a line in our texts, the window API wants CR LF.
std::wstring Wide(std::string_view utf8);
std::wstring WideLines(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

} // namespace cu::win32
