/*
 * Converts between day-count values, civil date and time parts, the fixed text form and Unix
 * milliseconds. The two civil-day helpers do the calendar arithmetic on days from 1970, and a
 * constant shifts that to the 1899 day zero. Encoding checks ranges and throws, while decoding
 * accepts every double. Before day zero the fraction still counts forward within the day, so a
 * date and a time are joined through ComposeDateTime and split through DecodeDateTime, not by
 * plain addition.
 */
#include "lib/DateTime.h"

#include "lib/StringUtils.h"
#include "platform/LocalTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace cu {
namespace {

// 1970-01-01 counted from 1899-12-30.
constexpr int64_t UnixDateDelta = 25569;

// Counts days from 1970-01-01 in 400-year eras of 146097 days. The year is taken to start in
// March, which puts the leap day last. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
// doe 135080, so 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. The 146096 taken off a negative z makes the division round down, so
// doe stays within 0 to 146096.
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

} // namespace

TDateTime EncodeDate(int year, int month, int day) {
    // The month is tested before DaysInMonth runs, because that function indexes its table with
    // it.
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
    // The 60.0 keeps the arithmetic in double; the result lies in [0, 1), so 06:00 gives 0.25.
    return (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
}

// Date -1 with time 0.25 gives -1.25, which is 1899-12-29 06:00.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Before day 0 the whole part counts down while the time still counts up.
    return date < 0 ? date - time : date + time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    TDateTimeParts p;
    // NaN and infinities have no day to convert to an integer, so they yield the default parts,
    // 1899-12-30 00:00.
    if (!std::isfinite(value))
        return p;
    double days = std::trunc(value);
    // Taking the absolute fraction undoes the sign convention of ComposeDateTime. Rounding can
    // reach a full day: 1.9999999999 gives 86400000 ms, which becomes day 2 at midnight.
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
    // A zero part is left out: 0 gives an empty text, 0.5 gives "12:00:00.000", and a midnight
    // gives the date alone.
    const bool noTime = std::string_view(time) == "00:00:00.000";
    if (std::string_view(date) == "1899-12-30")
        return noTime ? std::string() : std::string(time);
    return noTime ? std::string(date) : std::string(date) + "T" + time;
}

TDateTime TextToDateTime(std::string_view text) {
    // The length alone picks the form. Separators are not checked, and a length outside the listed
    // ones throws.
    const size_t len = text.size();
    if (len == 0)
        return 0;
    if (len == 10)
        return EncodeDate(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    if (len == 12)
        return EncodeTime(Digits(text, 0, 2), Digits(text, 3, 2), Digits(text, 6, 2),
                          StrToInt(text.substr(9)));
    if (len >= 21 && len <= 29) {
        // What follows the 23rd character is ignored.
        const std::string_view t = text.substr(0, 23);
        const TDateTime date = EncodeDate(Digits(t, 0, 4), Digits(t, 5, 2), Digits(t, 8, 2));
        const TDateTime time = EncodeTime(Digits(t, 11, 2), Digits(t, 14, 2), Digits(t, 17, 2),
                                          StrToInt(t.substr(20)));
        return ComposeDateTime(date, time);
    }
    throw EConvertError("Can not convert string to TDateTime: " + std::string(text));
}

TDateTime UnixMsToDateTime(int64_t unixMs) {
    // Both divisions round down, since plain division would round negative values toward zero.
    // With no offset, -1 ms falls in second -1 and on day -1 at 86399999 ms.
    const int64_t secs = unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
    const int64_t localMs = unixMs + LocalUtcOffset(secs) * 1000;
    const int64_t msPerDay = int64_t(MSecsPerDay);
    const int64_t day = localMs >= 0 ? localMs / msPerDay : -((-localMs + msPerDay - 1) / msPerDay);
    const int64_t msOfDay = localMs - day * msPerDay;
    return ComposeDateTime(double(day + UnixDateDelta), double(msOfDay) / MSecsPerDay);
}

int64_t DateTimeToUnixMs(TDateTime value) {
    // Going through the parts handles negative values and rounds to the millisecond. LocalToUnix
    // takes whole seconds, so the milliseconds are added afterwards.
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

} // namespace cu
