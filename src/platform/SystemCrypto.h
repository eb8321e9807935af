#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cu {

// MD5 and Base64 from the system's own crypto library (OpenSSL on Linux,
// CryptoAPI on Windows). Failures of the library raise cu::Exception.

// The 16-byte MD5 digest of the bytes.
std::array<unsigned char, 16> Md5Digest(std::string_view bytes);

// Appends the Base64 form of the bytes (standard alphabet, padded, no line
// breaks) to `out`.
void AppendBase64(std::string_view bytes, std::string& out);

// Decodes Base64 text that may carry line breaks and blanks between its
// characters; false when the text is not Base64.
bool DecodeBase64(std::string_view text, std::string& out);

} // namespace cu
