#pragma once

#include "platform/Exception.h"

#include <string>
#include <string_view>

namespace cu {

// The server's code page: password digests must be made of the same bytes as
// the server makes them of, whatever the workstation's own code page is.
inline constexpr const char* ServerCodePage = "CP1251";

// The system's 8-bit ("ANSI") code page, for local texts without a byte-order
// mark: the system's own on Windows, the server's where the system has none.
inline constexpr const char* AnsiCodePage = "ANSI";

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
std::string Utf8ToCodePage(std::string_view text, const char* codePage = ServerCodePage);

// Bytes of `codePage` (e.g. "CP1251", "UTF-16LE", "UTF-16BE") to UTF-8. A byte
// sequence that the code page does not define becomes U+FFFD: received text is
// shown, never refused.
std::string CodePageToUtf8(std::string_view bytes, const char* codePage = ServerCodePage);

} // namespace cu
