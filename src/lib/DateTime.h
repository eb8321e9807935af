#pragma once

#include "lib/StringUtils.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace cu {

// Days since 1899-12-30 00:00 local time; the fraction is the time of day.
using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;

// Raise EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date plus time, keeping the time's sign convention for days before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Min = 0, Sec = 0, MSec = 0;
};
// Splits a value, rounded to the millisecond.
TDateTimeParts DecodeDateTime(TDateTime value);

// The fixed text form of the server's documents: "", "YYYY-MM-DD",
// "HH:MM:SS.ZZZ" or "YYYY-MM-DDTHH:MM:SS.ZZZ".
std::string DateTimeToText(TDateTime value);
TDateTime TextToDateTime(std::string_view text);

// Conversions between local date-time values and UTC instants.
TDateTime UnixMsToDateTime(int64_t unixMs);
int64_t DateTimeToUnixMs(TDateTime value);
TDateTime FileTimeToDateTime(std::filesystem::file_time_type time);
TDateTime Now();

std::string IncludeBackslash(std::string_view path);
// "/" to "\", doubled backslashes halved after the first character, trailing
// backslashes removed down to one character.
std::string NormalizePath(std::string_view path);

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

// Lower-case hex MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

// "ver3:" + upper-case MD5 of the Windows-1251 bytes of the text; a character
// outside that code page raises ECodePageError.
std::string PasswordHash(std::string_view text);

// True exactly when the environment variable "developer" is "1".
bool IsDeveloperMode();
// There is no development environment to run inside: always false.
bool IsDesignTime();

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

// A file that cannot be opened, read or written.
class EFileError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EFileError"; }
};

// A stream that fails while being read.
class EStreamError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStreamError"; }
};

} // namespace cu
