#pragma once
// Whole streams read as bytes or as text in their encoding, and saved to files.

#include "lib/FileErrors.h"

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

namespace cu {

// Every byte of the stream from position 0; read errors raise EStreamError.
std::string ReadStreamFromStart(std::istream& stream);

enum class TTextEncoding { Utf8, Utf16LE, Utf16BE, Ansi };

// Whole stream from position 0 as UTF-8 text. Without an encoding a
// byte-order mark chooses UTF-8/UTF-16, otherwise Windows-1251 is assumed;
// with one, its own mark is skipped when present.
std::string StreamToString(std::istream& stream,
                           std::optional<TTextEncoding> encoding = std::nullopt);
// Writes the whole stream from position 0 into the file, replacing it.
void SaveStreamToFile(std::istream& stream, const std::filesystem::path& fileName);

} // namespace cu
