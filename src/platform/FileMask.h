#pragma once

#include <string_view>

namespace cu {

// Whether a file name matches a file mask as the Windows file dialogs know
// them: "*" any run of characters, "?" exactly one character, "[abc]",
// "[a-z]" and "[!a-z]" one character of (or not of) a set; letter case is
// ignored, Cyrillic included. "*.*" matches every name, also one without a
// dot. Names and masks are UTF-8; one "?" stands for one code point.
bool MatchesMask(std::string_view name, std::string_view mask);

} // namespace cu
