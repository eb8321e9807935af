/*
 * Packs payload strings into a gzip member behind a marker prefix and unpacks them again, and
 * converts variant arrays to and from delimited text. CompressPayload and ExpandPayload work in
 * place and pass short or unmarked strings through; the gzip functions below them write and check
 * the header and trailer by hand and leave only the raw deflate data to zlib. Expansion is bounded
 * by a process-wide limit that is read at the start of each ExpandPayload that finds the marker.
 * Malformed members raise ECompressionError.
 */
#include "lib/PayloadCompression.h"

#include "lib/Checksums.h"
#include "lib/StreamText.h"

#include <algorithm>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <sstream>

// Levels go to deflateInit2 unchanged, so this constant has to equal zlib's own.
static_assert(cu::DefaultCompressionLevel == Z_DEFAULT_COMPRESSION);

namespace cu {
namespace {

// Atomic, so the limit can be changed while other threads expand; a running expansion keeps the
// value it started with.
std::atomic<size_t> GExpansionLimit{DefaultPayloadExpansionLimit};

constexpr size_t WorkBlock = 32 * 1024;
// zlib counts in 32-bit units; bigger inputs are fed in slices.
constexpr size_t MaxSlice = size_t(1) << 30;

[[noreturn]] void DataError(const std::string& detail) {
    throw ECompressionError("Compressed payload data error: " + detail);
}

// The caller must make sure that four bytes exist at the offset. The uint8_t casts stop bytes from
// 0x80 up from being sign-extended into the higher bits. Bytes 78 56 34 12 give 0x12345678.
uint32_t ReadLE32(std::string_view s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

void AppendLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Negative window bits select raw deflate, so zlib neither expects a gzip header nor checks a
// trailer; GzipDecode does both. The destructor frees zlib's state when a data error unwinds.
struct InflateStream {
    z_stream Z{};
    InflateStream() {
        if (inflateInit2(&Z, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~InflateStream() { inflateEnd(&Z); }
};

// Raw deflate as in InflateStream: GzipEncode adds the header and trailer itself.
struct DeflateStream {
    z_stream Z{};
    explicit DeflateStream(int level, int strategy = Z_DEFAULT_STRATEGY) {
        if (deflateInit2(&Z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy) != Z_OK)
            throw std::bad_alloc();
    }
    ~DeflateStream() { deflateEnd(&Z); }
};

// Offset of the deflate data after the member header, skipping the optional
// fields that the flags announce.
size_t SkipHeader(std::string_view m) {
    if (m.size() < 10)
        DataError("gzip header is too short");
    if (uint8_t(m[0]) != 0x1F || uint8_t(m[1]) != 0x8B)
        DataError("not a gzip member (wrong magic bytes)");
    if (uint8_t(m[2]) != 8)
        DataError("unknown compression method " + std::to_string(uint8_t(m[2])));
    const uint8_t flags = uint8_t(m[3]);
    if (flags & 0xE0)
        DataError("reserved gzip header flags are set");
    size_t pos = 10;
    if (flags & 0x04) { // extra field
        if (m.size() < pos + 2)
            DataError("gzip header is truncated");
        const size_t xlen = size_t(uint8_t(m[pos])) | size_t(uint8_t(m[pos + 1])) << 8;
        // May run past the end of the member; the checks below catch that before anything is read
        // there. With xlen 5 the position becomes 10 + 2 + 5 = 17.
        pos += 2 + xlen;
    }
    // Both fields end in a zero byte, and the name precedes the comment, so the order of this list
    // counts.
    for (const uint8_t field : {uint8_t(0x08), uint8_t(0x10)}) { // name, comment
        if (flags & field) {
            const size_t end = pos < m.size() ? m.find('\0', pos) : std::string_view::npos;
            if (end == std::string_view::npos)
                DataError("gzip header is truncated");
            pos = end + 1;
        }
    }
    if (flags & 0x02) // header CRC
        pos += 2;
    if (pos > m.size())
        DataError("gzip header is truncated");
    return pos;
}

// Counts each byte up to 32 as blank, control characters included. The cast keeps UTF-8 bytes,
// negative as plain char, from being taken for blanks.
void TrimTrailingBlanks(std::string& s) {
    size_t n = s.size();
    while (n > 0 && uint8_t(s[n - 1]) <= 32)
        --n;
    s.resize(n);
}

} // namespace

size_t PayloadExpansionLimit() {
    return GExpansionLimit.load();
}

void SetPayloadExpansionLimit(size_t bytes) {
    GExpansionLimit.store(bytes);
}

bool IsCompressedPayload(std::string_view bytes) {
    return bytes.starts_with(CompressedPayloadPrefix);
}

namespace {

// Whether the fast level finds repeats worth its time in a sample of the
// data. Base64 of packed or random bytes has none: matching then costs three
// times what coding the characters alone does, and saves nothing over it.
bool WorthMatching(std::string_view data) {
    constexpr size_t sample = 8192;
    // Short data is matched without a trial. The test also guarantees that a full sample is there
    // to read.
    if (data.size() < 4 * sample)
        return true;
    DeflateStream d(FastCompressionLevel);
    char out[sample + 512];
    d.Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    d.Z.avail_in = uInt(sample);
    d.Z.next_out = reinterpret_cast<Bytef*>(out);
    d.Z.avail_out = sizeof out;
    // One call has to finish the sample. If the output does not fit, matching stays on. Otherwise
    // the limit is 8192 * 70 / 100 = 5734 bytes: Base64 without repeats takes about 6226 and is
    // rejected.
    if (deflate(&d.Z, Z_FINISH) != Z_STREAM_END)
        return true;
    // Coding Base64 characters alone gives about 76 %.
    return d.Z.total_out < sample * 70 / 100;
}

} // namespace

std::string GzipEncode(std::string_view data, std::string_view prefix, int level) {
    // Method 8 with no flags and no time stamp: there are no optional fields to skip, and equal
    // input gives an equal header.
    static constexpr char header[10] = {'\x1F', '\x8B', 8, 0, 0, 0, 0, 0, 0, 0};
    std::string out(prefix);
    out.append(header, sizeof header);
    const bool huffmanOnly = level == FastCompressionLevel && !WorthMatching(data);
    DeflateStream d(level, huffmanOnly ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
    char block[WorkBlock];
    size_t in = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // New input is handed over only once zlib has used up the last slice; until then the loop
        // just empties the output block.
        if (d.Z.avail_in == 0 && in < data.size()) {
            const size_t n = std::min(MaxSlice, data.size() - in);
            d.Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in));
            d.Z.avail_in = uInt(n);
            in += n;
        }
        d.Z.next_out = reinterpret_cast<Bytef*>(block);
        d.Z.avail_out = sizeof block;
        // Z_FINISH begins with the last slice and must be repeated until Z_STREAM_END, as the
        // remaining output may need several blocks. Empty data starts with it at once.
        rc = deflate(&d.Z, in == data.size() ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR)
            throw ECompressionError("Compression failed");
        out.append(block, sizeof block - d.Z.avail_out);
    }
    // The trailer describes the uncompressed data: its CRC-32, then its length modulo 2^32.
    AppendLE32(out, UpdateCRC32(0, data));
    AppendLE32(out, uint32_t(data.size()));
    return out;
}

std::string GzipDecode(std::string_view member, size_t limit) {
    const size_t start = SkipHeader(member);
    std::string out;
    // The trailer's size is only a claim: deflate cannot expand more than
    // about 1032 to 1, so a hostile member cannot make us reserve more.
    if (member.size() >= start + 8)
        out.reserve(std::min<size_t>(
            {ReadLE32(member, member.size() - 4), limit, (member.size() - start) * 1032}));
    InflateStream z;
    char block[WorkBlock];
    size_t in = start;
    uint32_t crc = 0;
    for (;;) {
        if (z.Z.avail_in == 0) {
            // The trailer follows the deflate data in the same input, so running out before
            // Z_STREAM_END means the member was cut short.
            if (in == member.size())
                DataError("gzip member is truncated");
            const size_t n = std::min(MaxSlice, member.size() - in);
            z.Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data() + in));
            z.Z.avail_in = uInt(n);
            in += n;
        }
        z.Z.next_out = reinterpret_cast<Bytef*>(block);
        z.Z.avail_out = sizeof block;
        const int rc = inflate(&z.Z, Z_NO_FLUSH);
        const size_t got = sizeof block - z.Z.avail_out;
        // Tested before the append, so the result never grows past the limit. The min keeps the
        // subtraction from wrapping. With limit 100 and 90 bytes held, a block of 20 exceeds the
        // remaining 10 and raises.
        if (got > limit - std::min(limit, out.size()))
            throw ECompressionError("Compressed payload data error: the content is larger than "
                                    "the allowed " +
                                    std::to_string(limit) + " bytes");
        out.append(block, got);
        crc = UpdateCRC32(crc, std::string_view(block, got));
        if (rc == Z_STREAM_END)
            break;
        // No progress for lack of input is not an error yet: the next round fetches another slice
        // or reports the truncation.
        if (rc == Z_BUF_ERROR && z.Z.avail_in == 0)
            continue;
        if (rc != Z_OK)
            DataError(z.Z.msg ? z.Z.msg : "inflate failed (" + std::to_string(rc) + ")");
    }
    // Input handed over minus input left unread is where the deflate data ended. For a 100-byte
    // member with 8 bytes unread this is 92, which leaves exactly the trailer.
    const size_t trailer = in - z.Z.avail_in;
    if (member.size() < trailer + 8)
        DataError("gzip trailer is truncated");
    if (ReadLE32(member, trailer) != crc)
        DataError("CRC-32 mismatch");
    if (ReadLE32(member, trailer + 4) != uint32_t(out.size()))
        DataError("length mismatch");
    // A second member appended to the first is refused too, although the gzip format allows it.
    if (member.size() != trailer + 8)
        DataError("unexpected bytes after the gzip member");
    return out;
}

// Strings up to the threshold get no prefix, which is how ExpandPayload knows to leave them alone.
void CompressPayload(std::string& bytes, int level) {
    if (bytes.size() <= CompressionThreshold)
        return;
    bytes = GzipEncode(bytes, CompressedPayloadPrefix, level);
}

// The result is built apart from the input, so a data error leaves the string as it was. Trailing
// blanks are cut only from payloads that were compressed.
void ExpandPayload(std::string& bytes) {
    if (!IsCompressedPayload(bytes))
        return;
    std::string out = GzipDecode(std::string_view(bytes).substr(CompressedPayloadPrefix.size()),
                                 PayloadExpansionLimit());
    TrimTrailingBlanks(out);
    bytes = std::move(out);
}

void ExpandPayloadStream(std::istream& stream, std::string& bytes) {
    // An answer held in a string stream gives up its text without a copy.
    auto* held = dynamic_cast<std::stringstream*>(&stream);
    // Moving out of a string stream takes its whole text whatever the read position, and leaves
    // the stream without it.
    std::string all = held ? std::move(*held).str() : ReadStreamFromStart(stream);
    ExpandPayload(all);
    bytes = std::move(all);
}

// Joins the elements with ";" and puts a backslash before line feeds, semicolons and backslashes
// inside them: the elements "a;b" and "c" become "a\;b;c". An array holding one empty string gives
// "", distinct from the word for an empty array.
std::string VariantArrayToText(const Variant& v) {
    if (v.IsEmpty() || v.IsNull())
        return "emptyArray";
    const TVariantArray& a = v.AsArray();
    const int32_t high = a.HighBound(1);
    if (a.DimCount() == 1 && high == -1)
        return "emptyArray";
    std::string out;
    for (int32_t i = 0; i <= high; ++i) {
        for (const char c : a.At(i).AsString()) {
            if (c == '\n' || c == ';' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
        out.push_back(';');
    }
    // Each element added a separator after itself, so the last character is a surplus one and not
    // part of an element.
    if (!out.empty())
        out.pop_back();
    return out;
}

// Columns are the first index and rows the second: "a;b\nc;d\n", with \n as line feeds, puts b at
// (1, 0) and c at (0, 1). The caller's dimensions must fit the text, as they are not derived from
// it.
void TextToVariantArray(std::string_view text, int32_t cols, int32_t rows, Variant& v,
                        bool oneDimensional) {
    TVariantArray a = oneDimensional ? TVariantArray(cols) : TVariantArray(cols, rows);
    // Cells that the text does not reach then read as empty strings rather than as empty variants.
    for (Variant& item : a.Items)
        item = Variant(std::string());
    std::string cell;
    int32_t col = 0, row = 0;
    bool escape = false;
    // Runs when a cell's separator is reached. The clear is needed because a moved-from string has
    // no specified content.
    auto store = [&] {
        Variant& target = oneDimensional ? a.At(col) : a.At(col, row);
        target = Variant(std::move(cell));
        cell.clear();
    };
    for (const char c : text) {
        // Dropped ahead of the escape test, so a backslash before CR LF still applies to the line
        // feed.
        if (c == '\r')
            continue;
        // Takes the character literally, which undoes the escaping of VariantArrayToText.
        if (escape) {
            cell.push_back(c);
            escape = false;
        } else if (c == '\\') {
            escape = true;
        } else if (c == ';') {
            store();
            ++col;
        } else if (c == '\n') {
            store();
            col = 0;
            ++row;
        } else {
            cell.push_back(c);
        }
    }
    // Assigned last, so an exception on the way leaves the caller's variant untouched.
    v = Variant(std::move(a));
}

} // namespace cu
