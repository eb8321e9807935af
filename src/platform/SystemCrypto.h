#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cu {

// MD5 (our own on Linux, CryptoAPI's on Windows) and Base64 (OpenSSL's on
// Linux, CryptoAPI's on Windows). Failures of a library raise cu::Exception.

// The 16-byte MD5 digest of the bytes.
std::array<unsigned char, 16> Md5Digest(std::string_view bytes);

// Appends the Base64 form of the bytes (standard alphabet, padded, no line
// breaks) to `out`.
void AppendBase64(std::string_view bytes, std::string& out);

// Decodes Base64 text that may carry line breaks and blanks between its
// characters; false when the text is not Base64.
bool DecodeBase64(std::string_view text, std::string& out);

} // namespace cu
