#pragma once

#include "lib/Variant.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace cu {

// A "gzipv2" payload whose gzip member is damaged, or that would expand
// beyond the allowed size.
class ECompressionError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ECompressionError"; }
};

inline constexpr std::string_view CompressedPayloadPrefix = "gzipv2";
// Payloads of this size or smaller always travel plain.
inline constexpr size_t CompressionThreshold = 8192;
inline constexpr size_t DefaultPayloadExpansionLimit = size_t(256) << 20;
// zlib levels: the default one the framing prescribes for senders, and the
// fastest one, for a server answering many clients at once.
inline constexpr int DefaultCompressionLevel = -1;
inline constexpr int FastCompressionLevel = 1;

// Largest expanded payload accepted, process-wide: a small member from the
// network must not be able to exhaust memory.
size_t PayloadExpansionLimit();
void SetPayloadExpansionLimit(size_t bytes);

// Payload bytes are held in std::string (any byte values).
bool IsCompressedPayload(std::string_view bytes);
// Replaces a payload longer than 8192 bytes by "gzipv2" + one gzip member.
void CompressPayload(std::string& bytes, int level = DefaultCompressionLevel);
// Replaces a "gzipv2" payload by its content without trailing bytes <= 32;
// other payloads stay as they are.
void ExpandPayload(std::string& bytes);
// The same for a body stream read from position 0.
void ExpandPayloadStream(std::istream& stream, std::string& bytes);

// Decodes one gzip member (RFC 1952); at most `limit` bytes of output.
std::string GzipDecode(std::string_view member, size_t limit);
// Encodes one gzip member with flags, time, extra flags and system all 0.
std::string GzipEncode(std::string_view data, std::string_view prefix = {},
                       int level = DefaultCompressionLevel);

// Value lists as text: items joined by ";" with "\" before LF, ";" and "\".
// Empty, Null or an array without items give "emptyArray".
std::string VariantArrayToText(const Variant& v);
// Reads such text into a new array of strings: `cols` items, or `cols` x
// `rows` (column, row) unless `oneDimensional`. A cell outside the bounds
// raises EVariantError.
void TextToVariantArray(std::string_view text, int32_t cols, int32_t rows, Variant& v,
                        bool oneDimensional);

} // namespace cu
