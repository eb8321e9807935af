#include "lib/Base64.h"

#include "lib/StringUtils.h"
#include "platform/SystemCrypto.h"

#include <array>
#include <cstdint>

namespace cu {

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
