#include "lib/Checksums.h"

#include "platform/CodePage.h"
#include "platform/Crc32.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "platform/PathText.h"
#include "platform/Signature.h"
#include "platform/SystemCrypto.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace cu {

uint32_t UpdateCRC32(uint32_t crc, std::string_view bytes) {
    return Crc32Update(crc, bytes.data(), bytes.size());
}

uint32_t StreamCRC32(std::istream* stream) {
    return stream ? StreamCRC32(*stream) : 0;
}

uint32_t StreamCRC32(std::istream& stream) {
    stream.clear();
    const auto pos = stream.tellg();
    stream.seekg(0, std::ios::beg);
    // A block that stays in the CPU cache between the copy and the sum.
    constexpr size_t blockSize = 128 * 1024;
    std::vector<char> block(blockSize);
    uint32_t crc = 0;
    while (stream) {
        stream.read(block.data(), std::streamsize(blockSize));
        const std::streamsize got = stream.gcount();
        if (got > 0)
            crc = Crc32Update(crc, block.data(), size_t(got));
    }
    if (stream.bad())
        throw EStreamError("Stream read error while computing CRC-32");
    stream.clear();
    if (pos != std::streampos(-1))
        stream.seekg(pos);
    return crc;
}

namespace {

// Feeds the file's bytes to `take` block by block, raising EFileError naming
// the file when it cannot be opened or read. `listedSize` as FileCRC32's.
template <typename Take>
void ReadFileBlocks(const std::filesystem::path& fileName, int64_t listedSize, Take take) {
    // Never zero-filled; large enough for few system calls, small enough to
    // stay in the CPU cache between the copy and the sum. One per call, not
    // per thread: small files are summed from batch reads and never come
    // here, and a thread-local object with a destructor is a suspect in the
    // crashes under Wine when the summing threads end.
    constexpr size_t blockSize = 128 * 1024;
    const std::unique_ptr<char[]> block(new char[blockSize]);
    std::optional<TOpenFile> file;
    try {
        file.emplace(TOpenFile::ForReading(PathText(fileName)));
    } catch (const EOSError& e) {
        throw EFileError("Cannot open file \"" + PathText(fileName) + "\". " +
                         SystemErrorText(e.ErrorCode));
    }
    try {
        int64_t total = 0;
        while (const size_t got = file->Read(block.get(), blockSize)) {
            take(block.get(), got);
            total += int64_t(got);
            // A read that stops short exactly where the listing put the end
            // met the end: a file that grew would have filled the block.
            if (got < blockSize && total == listedSize)
                break;
        }
    } catch (const EOSError& e) {
        throw EFileError("Cannot read file \"" + PathText(fileName) + "\". " +
                         SystemErrorText(e.ErrorCode));
    }
}

} // namespace

uint32_t FileCRC32(const std::filesystem::path& fileName, int64_t listedSize) {
    uint32_t crc = 0;
    ReadFileBlocks(fileName, listedSize,
                   [&](const char* data, size_t n) { crc = Crc32Update(crc, data, n); });
    return crc;
}

TFileDigest FileSha256(const std::filesystem::path& fileName) {
    TSha256 sha;
    TFileDigest digest;
    ReadFileBlocks(fileName, -1, [&](const char* data, size_t n) {
        sha.Update(data, n);
        digest.Size += int64_t(n);
    });
    digest.Sha256 = LowerHex(sha.Final());
    return digest;
}

std::string LowerHex(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::string Md5Hex(std::string_view bytes) {
    const auto digest = Md5Digest(bytes);
    return LowerHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string PasswordHash(std::string_view text) {
    std::string hex = Md5Hex(Utf8ToCodePage(text));
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "ver3:" + hex;
}

} // namespace cu
