#include "platform/CodePage.h"

#include "platform/Utf16.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace cu {
namespace {

// RAII holder of an iconv conversion descriptor.
class Converter {
public:
    Converter(const char* to, const char* from) : FCd(iconv_open(to, from)) {
        if (FCd == reinterpret_cast<iconv_t>(-1))
            throw ECodePageError(std::string("Code page conversion from ") + from + " to " + to +
                                 " is not available: " + std::strerror(errno));
    }
    ~Converter() { iconv_close(FCd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as possible; returns false with `in` at the offending
    // input when a sequence cannot be converted.
    bool Run(const char*& in, size_t& inLeft, std::string& out) {
        char buf[4096];
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            char* i = const_cast<char*>(in);
            const size_t r = iconv(FCd, &i, &inLeft, &o, &oLeft);
            in = i;
            out.append(buf, o - buf);
            if (r == static_cast<size_t>(-1) && errno != E2BIG)
                return false;
        }
        char* o = buf;
        size_t oLeft = sizeof buf;
        iconv(FCd, nullptr, nullptr, &o, &oLeft);
        out.append(buf, o - buf);
        return true;
    }

private:
    iconv_t FCd;
};

// The system has no ANSI code page of its own: the server's stands for it.
const char* SystemName(const char* codePage) {
    return std::string_view(codePage) == AnsiCodePage ? ServerCodePage : codePage;
}

} // namespace

std::string Utf8ToCodePage(std::string_view text, const char* codePage) {
    codePage = SystemName(codePage);
    Converter cv(codePage, "UTF-8");
    std::string out;
    out.reserve(text.size());
    const char* in = text.data();
    size_t left = text.size();
    if (!cv.Run(in, left, out)) {
        const size_t at = in - text.data();
        const size_t len = std::min(Utf8SequenceLength(static_cast<unsigned char>(*in)), left);
        throw ECodePageError("The character \"" + std::string(in, len) + "\" at byte " +
                             std::to_string(at) + " of the text has no code in code page " +
                             codePage);
    }
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, const char* codePage) {
    codePage = SystemName(codePage);
    Converter cv("UTF-8", codePage);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const char* in = bytes.data();
    size_t left = bytes.size();
    // Undefined or truncated input is marked and skipped one code unit.
    const size_t unit = std::string_view(codePage).starts_with("UTF-16") ? 2 : 1;
    while (!cv.Run(in, left, out)) {
        out += "\xEF\xBF\xBD";
        const size_t step = std::min(unit, left);
        in += step;
        left -= step;
    }
    return out;
}

} // namespace cu
