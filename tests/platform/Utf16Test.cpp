/*
 * Checks conversion between UTF-8 and UTF-16LE bytes, and the test for well-formed UTF-8.
 */
#include "platform/Utf16.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(Utf16, ConvertsBothWaysAndMarksDamage) {
    // Strings holding zero bytes need an explicit length. U+1F600 less 0x10000 is 0xF600, which
    // splits into D83D and DE00, stored low byte first.
    struct {
        std::string utf8;
        std::string utf16;
    } cases[] = {
        {"A", std::string("A\0", 2)},
        {"Ж", "\x16\x04"},
        {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)}, // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16LE(c.utf8), c.utf16);
        EXPECT_EQ(Utf16LEToUtf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(Utf16LEToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD"); // lone surrogate
    EXPECT_EQ(Utf8ToUtf16LE("\xC3"), "\xFD\xFF");                         // cut sequence

    // An encoded U+FFFD is itself valid; the rejected texts include an overlong form (C0 AF), an
    // encoded surrogate (ED A0 80) and a cut sequence (F0 9F).
    struct {
        const char* text;
        bool valid;
    } checks[] = {{"plain", true},     {"Привет \xEF\xBF\xBD", true}, {"\xCF\xF0\xE8", false},
                  {"\xC0\xAF", false}, {"\xED\xA0\x80", false},       {"ok\xF0\x9F", false}};
    for (const auto& c : checks)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}
