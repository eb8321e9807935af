#pragma once
// Small text helpers: trimming, strict integers, splitting, joining, and
// the backslash paths of file keys.

#include "lib/Variant.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cu {

// A text that does not convert to the requested value (a number, a date).
class EConvertError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

// Removes leading and trailing blanks and control characters (bytes <= 32).
std::string Trim(std::string_view text);

// Strict text-to-integer conversion (optional sign, decimal digits); raises
// EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Splits at the first `separator`: returns the trimmed part before it and puts
// the trimmed rest in `value`; without the separator returns the trimmed text
// and an empty `value`.
std::string SplitStr(std::string_view text, std::string& value, char separator);

void AppendStr(std::string& s, std::string_view add);
void AppendDelimited(std::string& s, std::string_view add, std::string_view separator);

// The text, or its first 100 characters (not bytes) when it is longer.
std::string ShortText(std::string_view text);

// Turns every bare LF into CR LF when the text has any LF.
std::string NormalizeLineBreaks(std::string_view text);

int32_t VarToIntDef(const Variant& v, int32_t def);
int32_t VarToInt(const Variant& v);

std::string IncludeBackslash(std::string_view path);
// "/" to "\", doubled backslashes halved after the first character, trailing
// backslashes removed down to one character.
std::string NormalizePath(std::string_view path);

} // namespace cu
