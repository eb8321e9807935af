/*
 * Checks the conversion between date-time numbers, counted in days with the time as a fraction,
 * and their text. Expected numbers are built with the library's own encoders, which the first test
 * ties to fixed day counts. The length of a text decides how it is read, so wrong lengths and
 * wrong contents are tested apart.
 */
#include "lib/DateTime.h"
#include "lib/StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace cu {
namespace {

double Day(int y, int m, int d) {
    return EncodeDate(y, m, d);
}
double Time(int h, int mi, int s, int ms) {
    return EncodeTime(h, mi, s, ms);
}

TEST(DateTimeText, DayZeroIsTheEpoch) {
    EXPECT_EQ(Day(1899, 12, 30), 0.0);
    // 30 December 1899 is 0 and 31 December is 1, which makes New Year 2.
    EXPECT_EQ(Day(1900, 1, 1), 2.0);
    EXPECT_EQ(Day(2000, 1, 1), 36526.0);
}

TEST(DateTimeText, FourFormsRoundTrip) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, ""},
        {Day(2024, 2, 29), "2024-02-29"},
        {Time(12, 0, 0, 0), "12:00:00.000"},
        {Time(23, 59, 59, 999), "23:59:59.999"},
        {Day(2023, 7, 1) + Time(8, 5, 3, 7), "2023-07-01T08:05:03.007"},
        {Day(1, 1, 1), "0001-01-01"},
        {Day(9999, 12, 31) + Time(0, 0, 0, 1), "9999-12-31T00:00:00.001"},
        {ComposeDateTime(Day(1899, 12, 29), Time(6, 0, 0, 0)), "1899-12-29T06:00:00.000"},
    };
    // Zero is written as empty text, and empty text reads back as zero. The row before day zero is
    // joined by ComposeDateTime, not by a plain sum.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateTimeToText(c.value), c.text);
        // Half a millisecond of tolerance absorbs rounding of the fraction but still catches an
        // error of one millisecond.
        EXPECT_NEAR(TextToDateTime(c.text), c.value, 0.5 / MSecsPerDay);
    }
}

TEST(DateTimeText, LengthRules) {
    // The base has no milliseconds, so each row adds just what its fraction means: ".5" adds 5,
    // not 500.
    const double base = Day(2023, 7, 1) + Time(8, 5, 3, 0);
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        // 21 and 22 characters: the fraction is a count of milliseconds.
        {"2023-07-01T08:05:03.5", base + Time(0, 0, 0, 5)},
        {"2023-07-01T08:05:03.50", base + Time(0, 0, 0, 50)},
        // 24 to 29: cut to 23, extra fraction digits and zones ignored.
        {"2023-07-01T08:05:03.123456", base + Time(0, 0, 0, 123)},
        {"2023-07-01T08:05:03.123Z", base + Time(0, 0, 0, 123)},
        {"2023-07-01T08:05:03.123+03:00", base + Time(0, 0, 0, 123)},
        // Separators are not looked at.
        {"2023/07/01 08-05-03,123", base + Time(0, 0, 0, 123)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(TextToDateTime(c.text), c.value, 0.5 / MSecsPerDay);
    }
}

TEST(DateTimeText, WrongLengthsNameTheText) {
    // These have 1, 11, 9, 13, 19 and 31 characters.
    for (const char* text : {"x", "2023-07-01T", "2023-07-0", "12:00:00.0000",
                             "2023-07-01T08:05:03", "2023-07-01T08:05:03.123+03:00:0"}) {
        SCOPED_TRACE(text);
        try {
            TextToDateTime(text);
            FAIL() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("Can not convert string to TDateTime: ") + text);
        }
    }
}

TEST(DateTimeText, ImpossibleValuesAreConversionErrors) {
    // These lengths are accepted ones, 10, 12, 21 and 22, so it is the contents that must be
    // refused, a signed fraction included.
    for (const char* text :
         {"2023-02-29", "2023-13-01", "0000-01-01", "24:00:00.000", "12:60:00.000", "12:00:00.abc",
          "2023-07-01T08:05:03.x", "2023-07-01T08:05:03.-1", "ab:cd:ef.000"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TextToDateTime(text), EConvertError);
    }
}

} // namespace
} // namespace cu
