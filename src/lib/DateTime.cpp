#include "lib/DateTime.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/OpenFile.h"
#include "platform/PathText.h"
#include "platform/SystemCrypto.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace cu {
namespace {

// 1970-01-01 counted from 1899-12-30.
constexpr int64_t UnixDateDelta = 25569;

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool IsLeapYear(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Digit value as the text form defines it: no check that it is a digit.
int Digits(std::string_view t, size_t at, size_t count) {
    int v = 0;
    for (size_t i = 0; i < count; ++i)
        v = v * 10 + (t[at + i] - '0');
    return v;
}

std::string ErrnoText() {
    return std::generic_category().message(errno);
}

} // namespace

TDateTime EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Invalid date: year %d, month %d, day %d", year, month, day);
        throw EConvertError(buf);
    }
    return static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
        msec > 999) {
        char buf[112];
        std::snprintf(buf, sizeof buf,
                      "Invalid time: hour %d, minute %d, second %d, millisecond %d", hour, min, sec,
                      msec);
        throw EConvertError(buf);
    }
    return (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Before day 0 the whole part counts down while the time still counts up.
    return date < 0 ? date - time : date + time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    TDateTimeParts p;
    if (!std::isfinite(value))
        return p;
    double days = std::trunc(value);
    int64_t ms = std::llround(std::fabs(value - days) * MSecsPerDay);
    if (ms >= int64_t(MSecsPerDay)) {
        ms -= int64_t(MSecsPerDay);
        days += value < 0 ? -1 : 1;
    }
    CivilFromDays(static_cast<int64_t>(days) - UnixDateDelta, p.Year, p.Month, p.Day);
    p.MSec = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.Sec = static_cast<int>(ms % 60);
    ms /= 60;
    p.Min = static_cast<int>(ms % 60);
    p.Hour = static_cast<int>(ms / 60);
    return p;
}

std::string DateTimeToText(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", p.Hour, p.Min, p.Sec, p.MSec);
    const bool noTime = std::string_view(time) == "00:00:00.000";
    if (std::string_view(date) == "1899-12-30")
        return noTime ? std::string() : std::string(time);
    return noTime ? std::string(date) : std::string(date) + "T" + time;
}

TDateTime TextToDateTime(std::string_view text) {
    const size_t len = text.size();
    if (len == 0)
        return 0;
    if (len == 10)
        return EncodeDate(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    if (len == 12)
        return EncodeTime(Digits(text, 0, 2), Digits(text, 3, 2), Digits(text, 6, 2),
                          StrToInt(text.substr(9)));
    if (len >= 21 && len <= 29) {
        const std::string_view t = text.substr(0, 23);
        const TDateTime date = EncodeDate(Digits(t, 0, 4), Digits(t, 5, 2), Digits(t, 8, 2));
        const TDateTime time = EncodeTime(Digits(t, 11, 2), Digits(t, 14, 2), Digits(t, 17, 2),
                                          StrToInt(t.substr(20)));
        return ComposeDateTime(date, time);
    }
    throw EConvertError("Can not convert string to TDateTime: " + std::string(text));
}

TDateTime UnixMsToDateTime(int64_t unixMs) {
    const int64_t secs = unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
    const int64_t localMs = unixMs + LocalUtcOffset(secs) * 1000;
    const int64_t msPerDay = int64_t(MSecsPerDay);
    const int64_t day = localMs >= 0 ? localMs / msPerDay : -((-localMs + msPerDay - 1) / msPerDay);
    const int64_t msOfDay = localMs - day * msPerDay;
    return ComposeDateTime(double(day + UnixDateDelta), double(msOfDay) / MSecsPerDay);
}

int64_t DateTimeToUnixMs(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    const int64_t localSecs =
        DaysFromCivil(p.Year, p.Month, p.Day) * 86400 + (p.Hour * 60 + p.Min) * 60 + p.Sec;
    return LocalToUnix(localSecs) * 1000 + p.MSec;
}

TDateTime FileTimeToDateTime(std::filesystem::file_time_type time) {
    const auto sys = std::chrono::file_clock::to_sys(time);
    return UnixMsToDateTime(
        std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count());
}

TDateTime Now() {
    return UnixMsToDateTime(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
}

std::string IncludeBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '\\')
        out.push_back('\\');
    return out;
}

std::string NormalizePath(std::string_view path) {
    if (path.empty())
        return {};
    std::string out;
    out.reserve(path.size());
    out.push_back(path[0] == '/' ? '\\' : path[0]);
    for (size_t i = 1; i < path.size(); ++i) {
        const char c = path[i] == '/' ? '\\' : path[i];
        const bool next = i + 1 < path.size() && (path[i + 1] == '/' || path[i + 1] == '\\');
        out.push_back(c);
        // One pass over non-overlapping pairs: keep the first of a pair, skip the second.
        if (c == '\\' && next)
            ++i;
    }
    while (out.size() >= 2 && out.back() == '\\')
        out.pop_back();
    return out;
}

uint32_t UpdateCRC32(uint32_t crc, std::string_view bytes) {
    uLong sum = crc;
    constexpr size_t slice = size_t(1) << 30;
    for (size_t i = 0; i < bytes.size(); i += slice)
        sum = crc32(sum, reinterpret_cast<const Bytef*>(bytes.data() + i),
                    uInt(std::min(slice, bytes.size() - i)));
    return static_cast<uint32_t>(sum);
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
    uLong crc = crc32(0L, Z_NULL, 0);
    while (stream) {
        stream.read(block.data(), std::streamsize(blockSize));
        const std::streamsize got = stream.gcount();
        if (got > 0)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(got));
    }
    if (stream.bad())
        throw EStreamError("Stream read error while computing CRC-32");
    stream.clear();
    if (pos != std::streampos(-1))
        stream.seekg(pos);
    return static_cast<uint32_t>(crc);
}

uint32_t FileCRC32(const std::filesystem::path& fileName, int64_t listedSize) {
    // One block per thread, never zero-filled: a folder of many small files
    // would otherwise pay more for the buffer than for the sum. Large enough
    // for few system calls, small enough to stay in the CPU cache between
    // the copy and the sum.
    constexpr size_t blockSize = 128 * 1024;
    thread_local const std::unique_ptr<char[]> block(new char[blockSize]);
    std::optional<TOpenFile> file;
    try {
        file.emplace(TOpenFile::ForReading(PathText(fileName)));
    } catch (const EOSError& e) {
        throw EFileError("Cannot open file \"" + PathText(fileName) + "\". " +
                         SystemErrorText(e.ErrorCode));
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    try {
        int64_t total = 0;
        while (const size_t got = file->Read(block.get(), blockSize)) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.get()), uInt(got));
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
    return static_cast<uint32_t>(crc);
}

std::string Md5Hex(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : Md5Digest(bytes)) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::string PasswordHash(std::string_view text) {
    std::string hex = Md5Hex(Utf8ToCodePage(text));
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "ver3:" + hex;
}

bool IsDeveloperMode() {
    const char* v = std::getenv("developer");
    return v && std::string_view(v) == "1";
}

bool IsDesignTime() {
    return false;
}

std::string ReadStreamFromStart(std::istream& stream) {
    stream.clear();
    std::string out;
    // A stream that knows its length (an answer body held in memory) is read
    // in one piece, without growing and clearing the buffer block by block.
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream ? std::streamoff(stream.tellg()) : -1;
    stream.clear();
    stream.seekg(0, std::ios::beg);
    if (length > 0) {
        out.resize(size_t(length));
        stream.read(out.data(), std::streamsize(length));
        out.resize(size_t(std::max<std::streamsize>(0, stream.gcount())));
    }
    constexpr size_t block = 64 * 1024;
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
    while (stream) {
        stream.read(block.data(), std::streamsize(block.size()));
        if (stream.gcount() > 0)
            file.write(block.data(), stream.gcount());
        if (!file)
            throw EFileError("Cannot write file \"" + PathText(fileName) + "\". " + ErrnoText());
    }
    if (stream.bad())
        throw EStreamError("Stream read error while saving \"" + PathText(fileName) + "\"");
    file.close();
    if (!file)
        throw EFileError("Cannot write file \"" + PathText(fileName) + "\". " + ErrnoText());
}

} // namespace cu
