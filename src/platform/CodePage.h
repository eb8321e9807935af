#pragma once

#include "platform/Exception.h"

#include <string>
#include <string_view>

namespace cu {

// Stands for the Windows "ANSI" code page: password digests and unmarked
// server texts must use the same bytes as the server does.
inline constexpr const char* AnsiCodePage = "CP1251";

// A character the target code page cannot hold, or bytes that are not valid
// in the source encoding where no substitution is allowed.
class ECodePageError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ECodePageError"; }
};

// UTF-8 text to bytes of `codePage`. Raises ECodePageError naming the first
// character that has no byte in the code page, so no digest is ever made of a
// silently altered text.
std::string Utf8ToCodePage(std::string_view text, const char* codePage = AnsiCodePage);

// Bytes of `codePage` (e.g. "CP1251", "UTF-16LE", "UTF-16BE") to UTF-8. A byte
// sequence that the code page does not define becomes U+FFFD: received text is
// shown, never refused.
std::string CodePageToUtf8(std::string_view bytes, const char* codePage = AnsiCodePage);

} // namespace cu
