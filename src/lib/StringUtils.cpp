#include "lib/StringUtils.h"

#include "platform/SystemCrypto.h"

#include <array>
#include <memory>

namespace cu {

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

int32_t StrToInt(std::string_view text) {
    int64_t v = 0;
    if (!TryTextToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<int32_t>(v);
}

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

int32_t VarToIntDef(const Variant& v, int32_t def) {
    return v.IsNull() ? def : v.AsInt32();
}

int32_t VarToInt(const Variant& v) {
    return VarToIntDef(v, 0);
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    Base64EncodeTo(bytes, out);
    return out;
}

void Base64EncodeTo(std::string_view bytes, std::string& out) {
    AppendBase64(bytes, out);
}

namespace {

// Value of each Base64 alphabet character, 0xFF for anything else.
constexpr std::array<uint8_t, 256> Base64Values = [] {
    std::array<uint8_t, 256> t{};
    t.fill(0xFF);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}();

// Plain quads of the alphabet with at most the final one padded, as every
// answer carrying file parts is written: decoded by table, several times
// faster than the general decoder. Anything else (line breaks, spaces, odd
// lengths, stray bits) returns false and takes the general road.
bool DecodeBase64Plain(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0)
        return false;
    size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(text.size() / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const size_t full = text.empty() ? 0 : text.size() - (pad != 0 ? 4 : 0);
    for (size_t i = 0; i < full; i += 4, o += 3) {
        const uint32_t a = Base64Values[in[i]], b = Base64Values[in[i + 1]],
                       c = Base64Values[in[i + 2]], d = Base64Values[in[i + 3]];
        if ((a | b | c | d) & 0x80)
            return false;
        const uint32_t v = a << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    if (pad != 0) {
        const unsigned char* q = in + full;
        const uint32_t a = Base64Values[q[0]], b = Base64Values[q[1]];
        const uint32_t c = pad == 1 ? Base64Values[q[2]] : 0;
        // The bits below the last whole byte must be zero, as an encoder
        // writes them.
        if ((a | b | c) & 0x80 || (pad == 2 ? (b & 0x0F) : (c & 0x03)) != 0)
            return false;
        const uint32_t v = a << 18 | b << 12 | c << 6;
        o[0] = static_cast<unsigned char>(v >> 16);
        if (pad == 1)
            o[1] = static_cast<unsigned char>(v >> 8);
    }
    out.resize(out.size() - pad);
    return true;
}

} // namespace

std::string Base64Decode(std::string_view text) {
    std::string out;
    if (!DecodeBase64Plain(text, out) && !DecodeBase64(text, out))
        throw EConvertError("Invalid Base64 data");
    return out;
}

} // namespace cu
