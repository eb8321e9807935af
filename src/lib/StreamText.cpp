/*
 * Reads a stream from its beginning, whatever its position or state on entry, and gives back raw
 * bytes, UTF-8 text or a file. StreamToString builds on ReadStreamFromStart and then converts the
 * bytes by the given encoding or the byte-order mark; SaveStreamToFile copies block by block, so
 * it never holds the whole content in memory. In both readers a short read is the normal end, and
 * only the stream's bad state counts as a read error.
 */
#include "lib/StreamText.h"

#include "platform/CodePage.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace cu {
namespace {

// Uses errno as it stands at the call, so call it before anything else can overwrite it.
std::string ErrnoText() {
    return std::generic_category().message(errno);
}

} // namespace

std::string ReadStreamFromStart(std::istream& stream) {
    stream.clear();
    std::string out;
    // A stream that knows its length (an answer body held in memory) is read
    // in one piece, without growing and clearing the buffer block by block.
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream ? std::streamoff(stream.tellg()) : -1;
    // A failed measurement leaves error flags that would make the next seek fail too.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    if (length > 0) {
        out.resize(size_t(length));
        stream.read(out.data(), std::streamsize(length));
        out.resize(size_t(std::max<std::streamsize>(0, stream.gcount())));
    }
    constexpr size_t block = 64 * 1024;
    // Takes what lies beyond the measured length, or everything when that was 0. With 70000 bytes
    // the first pass reads 65536, the second grows the buffer to 131072, reads 4464 and trims it
    // to 70000.
    while (stream && stream.peek() != std::char_traits<char>::eof()) {
        const size_t at = out.size();
        out.resize(at + block);
        stream.read(out.data() + at, std::streamsize(block));
        out.resize(at + size_t(std::max<std::streamsize>(0, stream.gcount())));
    }
    if (stream.bad())
        throw EStreamError("Stream read error");
    stream.clear();
    return out;
}

std::string StreamToString(std::istream& stream, std::optional<TTextEncoding> encoding) {
    std::string bytes = ReadStreamFromStart(stream);
    // Removes the mark if the bytes start with it and tells whether it did, so the mark never
    // reaches the decoded text.
    auto bom = [&](std::string_view mark) {
        if (std::string_view(bytes).starts_with(mark)) {
            bytes.erase(0, mark.size());
            return true;
        }
        return false;
    };
    static constexpr std::string_view bomUtf8 = "\xEF\xBB\xBF", bomLE = "\xFF\xFE",
                                      bomBE = "\xFE\xFF";
    if (!encoding) {
        if (bom(bomUtf8))
            encoding = TTextEncoding::Utf8;
        else if (bom(bomLE))
            encoding = TTextEncoding::Utf16LE;
        else if (bom(bomBE))
            encoding = TTextEncoding::Utf16BE;
        else
            encoding = TTextEncoding::Ansi;
    } else {
        // Only the mark of the requested encoding is removed; another encoding's mark stays in the
        // data.
        switch (*encoding) {
        case TTextEncoding::Utf8:
            bom(bomUtf8);
            break;
        case TTextEncoding::Utf16LE:
            bom(bomLE);
            break;
        case TTextEncoding::Utf16BE:
            bom(bomBE);
            break;
        case TTextEncoding::Ansi:
            break;
        }
    }
    switch (*encoding) {
    case TTextEncoding::Utf8:
        return bytes;
    case TTextEncoding::Utf16LE:
        return CodePageToUtf8(bytes, "UTF-16LE");
    case TTextEncoding::Utf16BE:
        return CodePageToUtf8(bytes, "UTF-16BE");
    case TTextEncoding::Ansi:
        break;
    }
    return CodePageToUtf8(bytes, AnsiCodePage);
}

void SaveStreamToFile(std::istream& stream, const std::filesystem::path& fileName) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
        throw EFileError("Cannot create file \"" + PathText(fileName) + "\". " + ErrnoText());
    stream.clear();
    stream.seekg(0, std::ios::beg);
    std::vector<char> block(64 * 1024);
    // The last, short read sets the end and fail flags but still delivers bytes, so they are
    // written before the loop tests the stream again: 150000 bytes go out as 65536, 65536 and
    // 18928.
    while (stream) {
        stream.read(block.data(), std::streamsize(block.size()));
        if (stream.gcount() > 0)
            file.write(block.data(), stream.gcount());
        if (!file)
            throw EFileError("Cannot write file \"" + PathText(fileName) + "\". " + ErrnoText());
    }
    if (stream.bad())
        throw EStreamError("Stream read error while saving \"" + PathText(fileName) + "\"");
    // Closing flushes buffered bytes, so a write error may show only now.
    file.close();
    if (!file)
        throw EFileError("Cannot write file \"" + PathText(fileName) + "\". " + ErrnoText());
}

} // namespace cu
