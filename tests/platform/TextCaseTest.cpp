/*
 * Checks case folding, case-blind equality and ordering for UTF-8 text in Latin and Cyrillic,
 * including bytes that are not valid UTF-8.
 */
#include "platform/TextCase.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(TextCase, FoldsLatinAndCyrillic) {
    // The last pair holds two different invalid bytes, which must not become equal by both turning
    // into the same replacement character.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"SERVINTF.DLL", "servintf.dll", true},
        {"Справка\\Файл.TXT", "СПРАВКА\\файл.txt", true},
        {"Ёлка", "ёЛКА", true},
        {"abc", "abd", false},
        {"ab", "abc", false},
        {"\xff", "\xfe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(UpperCaseText("привет, World"), "ПРИВЕТ, WORLD");
    EXPECT_EQ(LowerCaseText("ЁЖ\xff"), "ёж\xff");
    // Into a reused buffer: a longer earlier content never shows through,
    // and letters after the first non-ASCII byte are folded too.
    std::string out = "a much longer earlier content";
    LowerCaseTextTo("Mod01\\FILE.BPL", out);
    EXPECT_EQ(out, "mod01\\file.bpl");
    LowerCaseTextTo("AB Отчёт CD", out);
    EXPECT_EQ(out, "ab отчёт cd");
}

TEST(TextCase, OrdersWithoutCase) {
    // Plain byte order would say the opposite here, as "a" is 0x61 and "B" is 0x42.
    EXPECT_LT(CompareText("a", "B"), 0);
    EXPECT_GT(CompareText("Б", "а"), 0);
    EXPECT_LT(CompareText("ab", "AbC"), 0);
    EXPECT_TRUE(SameTextAscii("Mixed", "mIXED"));
    // The ASCII form folds Latin letters only, so Cyrillic letters differing in case stay unequal.
    EXPECT_FALSE(SameTextAscii("Я", "я"));
}
