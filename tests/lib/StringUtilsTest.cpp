/*
 * Table-driven checks of the small text helpers, number conversion, Base64 coding and the
 * developer mode switch. Output arguments are often filled with old content first, to show whether
 * a call replaces it or appends to it. The Base64 tests compare two decoding routes on the same
 * data, and the developer mode test changes the process environment through scoped variables.
 */
#include "lib/StringUtils.h"
#include "lib/Base64.h"
#include "lib/DeveloperMode.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cu {
namespace {

// Only the first separator splits, so "a:b:c" gives "a" and "b:c". Both parts lose surrounding
// spaces, tabs and line breaks.
TEST(StringUtils, SplitStr) {
    struct Case {
        const char* text;
        char sep;
        const char* head;
        const char* value;
    } cases[] = {
        {" proxy : 8080 ", ':', "proxy", "8080"},
        {"proxy", ':', "proxy", ""},
        {"a:b:c", ':', "a", "b:c"},
        {"\t error:\r\n text \n", ':', "error", "text"},
        {":", ':', "", ""},
        {"", ':', "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Old content must vanish even when the separator is absent and there is no value to
        // return.
        std::string value = "stale";
        EXPECT_EQ(SplitStr(c.text, value, c.sep), c.head);
        EXPECT_EQ(value, c.value);
    }
}

// Doubled backslashes are halved, not fully collapsed: three or four in a row leave two. A closing
// backslash is dropped, so "C:\" becomes "C:", but a lone backslash stays. The leading pair of a
// network path is kept.
TEST(StringUtils, NormalizePath) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"//srv/share/dir/", "\\\\srv\\share\\dir"},
        {"C:\\a\\\\b", "C:\\a\\b"},
        {"C:\\a\\\\\\b", "C:\\a\\\\b"},
        {"C:\\a\\\\\\\\b", "C:\\a\\\\b"},
        {"\\", "\\"},
        {"\\\\", "\\"},
        {"C:\\", "C:"},
        {"a/b\\/c//", "a\\b\\c"},
        {"\\\\\\x", "\\\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizePath(c.in), c.out);
    }
}

TEST(StringUtils, SmallHelpers) {
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("a"), "a\\");
    EXPECT_EQ(IncludeBackslash("a\\"), "a\\");

    std::string s = "x";
    // An empty piece adds neither text nor delimiter, and the first piece in an empty string gets
    // no delimiter before it.
    AppendDelimited(s, "", ", ");
    EXPECT_EQ(s, "x");
    AppendDelimited(s, "y", ", ");
    EXPECT_EQ(s, "x, y");
    s.clear();
    AppendDelimited(s, "z", ", ");
    EXPECT_EQ(s, "z");

    EXPECT_EQ(NormalizeLineBreaks("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    // A carriage return on its own is not treated as a line break.
    EXPECT_EQ(NormalizeLineBreaks("a\rb"), "a\rb");

    // The limit is 100 characters, not bytes: 99 letters plus the two-byte "ё" are kept whole and
    // "ж" is dropped.
    const std::string longText = std::string(99, 'a') + "ёж";
    EXPECT_EQ(ShortText(longText), std::string(99, 'a') + "ё");
    EXPECT_EQ(ShortText("коротко"), "коротко");
}

TEST(StringUtils, VarToInt) {
    EXPECT_EQ(VarToIntDef(Variant::Null(), 7), 7);
    EXPECT_EQ(VarToInt(Variant::Null()), 0);
    EXPECT_EQ(VarToInt(Variant("-12")), -12);
    EXPECT_EQ(VarToInt(Variant(int64_t(5))), 5);
    EXPECT_THROW(VarToInt(Variant("12a")), EVariantError);
    // A leading space and a number beyond the int range are both refused.
    EXPECT_THROW(StrToInt(" 1"), EConvertError);
    EXPECT_THROW(StrToInt("99999999999"), EConvertError);
}

TEST(StringUtils, Base64) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
    std::string appended = "<F>";
    Base64EncodeTo("foob", appended);
    EXPECT_EQ(appended, "<F>Zm9vYg==");
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(Base64Decode("Zm9vYg=="), "foob");
    // The explicit length of 10 keeps the leading zero byte from ending the string.
    const std::string bin("\0\xff\x10 binary", 10);
    EXPECT_EQ(Base64Decode(Base64Encode(bin)), bin);
    EXPECT_THROW(Base64Decode("Zm9v*mFy"), EConvertError);
}

// Plain text decodes by table, text with line breaks by the general decoder:
// both give the same bytes for every padding and length, and a bad
// character late in a long text is still refused.
TEST(StringUtils, Base64PlainAndBrokenTextAgree) {
    std::string bytes;
    // The data grows by one byte a round, so n is also its length and the three padding forms take
    // turns.
    for (int n = 0; n < 70; ++n) {
        const std::string text = Base64Encode(bytes);
        std::string broken = text;
        // Breaks start in the middle and fall inside groups of four as well as between them. The
        // test for zero skips the empty text.
        for (size_t at = broken.size() / 2; at > 0 && at < broken.size(); at += 19)
            broken.insert(at, "\r\n");
        EXPECT_EQ(Base64Decode(text), bytes) << n;
        EXPECT_EQ(Base64Decode(broken), bytes) << n;
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
    std::string bad = Base64Encode(std::string(3000, 'x'));
    // 3000 bytes encode to 4000 characters, so position 3900 is near the end but still in the
    // data.
    bad[3900] = '*';
    EXPECT_THROW(Base64Decode(bad), EConvertError);
}

TEST(StringUtils, DeveloperModeOnlyForExactlyOne) {
    for (const char* v : {"true", " 1", "01", "", "1 "}) {
        test::ScopedEnv developer("developer", v);
        EXPECT_FALSE(IsDeveloperMode()) << v;
    }
    {
        test::ScopedEnv developer("developer", "1");
        EXPECT_TRUE(IsDeveloperMode());
    }
    // A variable that does not exist is a separate case from the empty one above.
    RemoveEnvironmentValue("developer");
    EXPECT_FALSE(IsDeveloperMode());
    EXPECT_FALSE(IsDesignTime());
}

} // namespace
} // namespace cu
