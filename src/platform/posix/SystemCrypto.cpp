/*
 * Converts between bytes and Base64 through the function table of CryptoCalls, sizing the output
 * string first and then cutting it to what was really written.
 */
#include "platform/SystemCrypto.h"

#include "platform/Exception.h"

#include "platform/CryptoCalls.h"

#include <algorithm>
#include <memory>
#include <new>

namespace cu {

void AppendBase64(std::string_view bytes, std::string& out) {
    const TCryptoCalls& c = CryptoCalls();
    size_t o = out.size();
    // Room for whole groups of four: 4 bytes need 4 * ((4 + 2) / 3) = 8 characters. The zero that
    // EncodeBlock adds after the last slice falls on the string's own terminator.
    out.resize(o + 4 * ((bytes.size() + 2) / 3));
    // EVP_EncodeBlock takes an int length: feed whole 3-byte groups in slices.
    constexpr size_t slice = 3 * (1 << 20);
    for (size_t i = 0; i < bytes.size(); i += slice) {
        const size_t n = std::min(slice, bytes.size() - i);
        o += c.EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + o),
                           reinterpret_cast<const unsigned char*>(bytes.data() + i), int(n));
    }
    out.resize(o);
}

bool DecodeBase64(std::string_view text, std::string& out) {
    const TCryptoCalls& c = CryptoCalls();
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(c.EncodeCtxNew(),
                                                                        c.EncodeCtxFree);
    if (!ctx)
        throw std::bad_alloc();
    c.DecodeInit(ctx.get());
    // An upper bound, with one group to spare: 10 characters reserve 10 / 4 * 3 + 3 = 9 bytes.
    out.assign(text.size() / 4 * 3 + 3, '\0');
    size_t o = 0;
    constexpr size_t slice = 1 << 20;
    // Slices need not end on a group of four, as the context carries the remainder into the next
    // call.
    for (size_t i = 0; i < text.size(); i += slice) {
        const size_t n = std::min(slice, text.size() - i);
        int got = 0;
        if (c.DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + o), &got,
                           reinterpret_cast<const unsigned char*>(text.data() + i), int(n)) < 0)
            return false;
        o += size_t(got);
    }
    int got = 0;
    // Fails if the text stops inside a group. After any false, `out` holds no usable result.
    if (c.DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + o), &got) < 0)
        return false;
    out.resize(o + size_t(got));
    return true;
}

} // namespace cu
