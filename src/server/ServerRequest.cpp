/*
 * Turns the raw bytes of a request into named fields. `ReadRequestBody` collects the body under a
 * size limit; then `ParseForm` splits and decodes a form, or `ExpandRequestPayload` unpacks a
 * compressed body in place. Input they refuse leaves as `EHttpRefusal` with status 400 or 413.
 */
#include "server/ServerRequest.h"

#include "lib/PayloadCompression.h"

#include <charconv>

namespace cu {
namespace {

constexpr int BadRequest = 400, TooLarge = 413;

// Form decoding: "+" is a blank (an escaped plus arrives as %2B), "%" is
// followed by two hexadecimal digits.
std::string FormDecode(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
            out += ' ';
        } else if (raw[i] != '%') {
            out += raw[i];
        } else {
            unsigned char byte = 0;
            const char* hex = raw.data() + i + 1;
            // Both digits must exist and be consumed: "%4" at the end fails the first test, "%4g"
            // the second, as parsing stops after one digit.
            if (i + 2 >= raw.size() || std::from_chars(hex, hex + 2, byte, 16).ptr != hex + 2)
                throw EHttpRefusal{BadRequest, "malformed form encoding"};
            out += static_cast<char>(byte);
            i += 2;
        }
    }
    return out;
}

} // namespace

std::string ReadRequestBody(std::istream& in, std::optional<uint64_t> length, size_t limit,
                            const std::function<void(size_t)>& progress) {
    // Tested before the reserve, so an oversized announcement allocates nothing.
    if (length && *length > limit)
        throw EHttpRefusal{TooLarge, "request body too large"};
    std::string body;
    if (length)
        body.reserve(static_cast<size_t>(*length));
    // Small reads, so that progress is reported as the bytes trickle in.
    char buf[4096];
    // The last, short read fails but still leaves its bytes counted in `gcount`.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const size_t got = static_cast<size_t>(in.gcount());
        body.append(buf, got);
        if (body.size() > limit)
            throw EHttpRefusal{TooLarge, "request body too large"};
        if (progress)
            progress(got);
    }
    return body;
}

TFields ParseForm(std::string_view body) {
    TFields fields;
    size_t pos = 0;
    // With "a=1&" `pos` reaches 4, the size: one empty pair is skipped, then `pos` becomes 5 and
    // the loop ends.
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(pos, end - pos);
        pos = end + 1;
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        // Split before decoding, so an escaped "&" or "=" stays inside its value.
        fields.emplace(FormDecode(pair.substr(0, eq)), eq == std::string_view::npos
                                                           ? std::string()
                                                           : FormDecode(pair.substr(eq + 1)));
    }
    return fields;
}

void ExpandRequestPayload(std::string& payload, size_t limit) {
    if (!IsCompressedPayload(payload))
        return;
    try {
        payload =
            GzipDecode(std::string_view(payload).substr(CompressedPayloadPrefix.size()), limit);
    } catch (const ECompressionError& e) {
        // The status hangs on the wording of the message: without this phrase the answer is 400.
        if (e.Message.find("larger than") != std::string::npos)
            throw EHttpRefusal{TooLarge, "request body too large once expanded"};
        throw EHttpRefusal{BadRequest, e.Message};
    }
}

// An absent field and an empty one look the same to the caller.
std::string Field(const TFields& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

} // namespace cu
