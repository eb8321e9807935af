/*
 * Checks conversion between UTF-8 and single-byte or UTF-16LE text: encoding is strict and throws,
 * while decoding replaces what it cannot read.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

TEST(CodePage, CyrillicRoundTripThroughWindows1251) {
    const std::string text = "Пароль Ёё №1";
    const std::string bytes = Utf8ToCodePage(text);
    // The literal is split because \xB91 would be read as one hex escape.
    EXPECT_EQ(bytes, "\xCF\xE0\xF0\xEE\xEB\xFC \xA8\xB8 \xB9"
                     "1");
    EXPECT_EQ(CodePageToUtf8(bytes), text);
}

TEST(CodePage, CharacterOutsideCodePageIsAnErrorNamingIt) {
    try {
        Utf8ToCodePage("ab€c中");
        // The euro sign exists in Windows-1251; the CJK character does not.
        FAIL() << "no error";
    } catch (const ECodePageError& e) {
        // The offset counts UTF-8 bytes from zero: "ab" takes 0-1, the euro sign 2-4 and "c" 5.
        EXPECT_EQ(e.Message,
                  "The character \"中\" at byte 6 of the text has no code in code page CP1251");
    }
}

TEST(CodePage, UndefinedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(CodePageToUtf8("a\x98z"), "a\xEF\xBF\xBDz");
    // The odd fifth byte is half a code unit and becomes one U+FFFD.
    EXPECT_EQ(CodePageToUtf8(std::string("a\0b\0\0", 5), "UTF-16LE"), "ab\xEF\xBF\xBD");
}

} // namespace
} // namespace cu
