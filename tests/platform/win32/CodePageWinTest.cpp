/*
 * Checks conversions between UTF-8 and the system's, the default and UTF-16 code pages, and that
 * unknown pages and malformed text throw.
 */
#include "platform/CodePage.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

using namespace cu;

// Local texts use the system's own code page; the server's stays for digests.
TEST(CodePageWin, AnsiIsTheSystemsCodePage) {
    const std::string text = "Text ¤";
    const std::string ansi = Utf8ToCodePage(text, AnsiCodePage);
    const std::string system = Utf8ToCodePage(text, ("CP" + std::to_string(::GetACP())).c_str());
    EXPECT_EQ(ansi, system);
    EXPECT_EQ(CodePageToUtf8(ansi, AnsiCodePage), text);
    // Without a page argument the result is windows-1251, whatever GetACP returns.
    EXPECT_EQ(Utf8ToCodePage("Пароль"), "\xCF\xE0\xF0\xEE\xEB\xFC");
}

TEST(CodePageWin, Utf16BothWays) {
    // "Я" is U+042F; the explicit length keeps the zero byte in the string.
    EXPECT_EQ(Utf8ToCodePage("Яa", "UTF-16BE"), std::string("\x04\x2F\x00\x61", 4));
    EXPECT_EQ(CodePageToUtf8(std::string("\x2F\x04\x61\x00", 4), "UTF-16LE"), "Яa");
    EXPECT_THROW(Utf8ToCodePage("x", "NO-SUCH-PAGE"), ECodePageError);
    EXPECT_THROW(Utf8ToCodePage("bad \xFF byte"), ECodePageError);
}
