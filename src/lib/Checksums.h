#pragma once
// CRC-32 and SHA-256 of bytes, streams and files; MD5 and the password digest.

#include "lib/FileErrors.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace cu {

// CRC-32 (the zlib one) of the whole stream, keeping its position; 0 for no
// stream or an empty one. Read errors raise EStreamError.
// CRC-32 of `bytes` continued from `crc` (0 to begin), as FileCRC32 gives it
// for the bytes of a whole file.
uint32_t UpdateCRC32(uint32_t crc, std::string_view bytes);
uint32_t StreamCRC32(std::istream* stream);
uint32_t StreamCRC32(std::istream& stream);
// Raises EFileError when the file cannot be opened or read. `listedSize`,
// the size a listing just gave, spares small files the read that only
// finds their end; the sum is still of what the file holds.
uint32_t FileCRC32(const std::filesystem::path& fileName, int64_t listedSize = -1);

// A file's byte count and the lower-case hex SHA-256 of its bytes; raises
// EFileError as FileCRC32.
struct TFileDigest {
    int64_t Size = 0;
    std::string Sha256;
};
TFileDigest FileSha256(const std::filesystem::path& fileName);

// Lower-case hex MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);
// Lower-case hex of the bytes, two digits each.
std::string LowerHex(std::string_view bytes);

// "ver3:" + upper-case MD5 of the Windows-1251 bytes of the text; a character
// outside that code page raises ECodePageError.
std::string PasswordHash(std::string_view text);

} // namespace cu
