#pragma once

#include "platform/win32/WideText.h"

#include <string>
#include <string_view>

namespace cu::win32 {

// CR alone or LF alone breaks a line in our texts; the window API wants CR LF.
std::wstring WideLines(std::string_view utf8);

} // namespace cu::win32
