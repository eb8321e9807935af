/*
 * Stateless text helpers that return new strings or change the one passed in. Text is handled as
 * UTF-8 bytes: trimming, splitting and path work look only at single ASCII characters, and just
 * ShortText counts whole characters. Number conversion relies on TryTextToInt64 and on the
 * variant's own conversions.
 */
#include "lib/StringUtils.h"

#include <cstdint>

namespace cu {

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    // Without the cast, bytes from 0x80 up could compare as negative and be trimmed as blanks.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

// Parsing in 64 bits lets 2147483648 be read and then refused by range; blanks are not trimmed, so
// " 5" fails.
int32_t StrToInt(std::string_view text) {
    int64_t v = 0;
    if (!TryTextToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<int32_t>(v);
}

// `text` must not view into `value`, which is overwritten before the returned part is read. "a = b
// = c" split at "=" returns "a" and leaves "b = c".
std::string SplitStr(std::string_view text, std::string& value, char separator) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        value.clear();
        return Trim(text);
    }
    value = Trim(text.substr(at + 1));
    return Trim(text.substr(0, at));
}

void AppendStr(std::string& s, std::string_view add) {
    s.append(add);
}

void AppendDelimited(std::string& s, std::string_view add, std::string_view separator) {
    if (add.empty())
        return;
    if (!s.empty())
        s.append(separator);
    s.append(add);
}

std::string ShortText(std::string_view text) {
    constexpr size_t limit = 100;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Count lead bytes only, so a multi-byte character is never cut.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > limit)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string NormalizeLineBreaks(std::string_view text) {
    if (text.find('\n') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// The default stands in for null only; a text such as "abc" still raises EVariantError.
int32_t VarToIntDef(const Variant& v, int32_t def) {
    return v.IsNull() ? def : v.AsInt32();
}

int32_t VarToInt(const Variant& v) {
    return VarToIntDef(v, 0);
}

std::string IncludeBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '\\')
        out.push_back('\\');
    return out;
}

// The first character is copied outside the loop, so a leading "\\" keeps both backslashes.
// "a//b/" becomes "a\b", while a run of three inside the path leaves two.
std::string NormalizePath(std::string_view path) {
    if (path.empty())
        return {};
    std::string out;
    out.reserve(path.size());
    out.push_back(path[0] == '/' ? '\\' : path[0]);
    for (size_t i = 1; i < path.size(); ++i) {
        const char c = path[i] == '/' ? '\\' : path[i];
        const bool next = i + 1 < path.size() && (path[i + 1] == '/' || path[i + 1] == '\\');
        out.push_back(c);
        // One pass over non-overlapping pairs: keep the first of a pair, skip the second.
        if (c == '\\' && next)
            ++i;
    }
    while (out.size() >= 2 && out.back() == '\\')
        out.pop_back();
    return out;
}

} // namespace cu
