#pragma once
// Date-time values as the server's documents and the file system give them:
// days since 1899-12-30 local time, their parts and their fixed text form.

#include <cstdint>
#include <filesystem>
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

} // namespace cu
