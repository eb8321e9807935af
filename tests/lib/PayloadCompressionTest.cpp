/*
 * Checks two text formats: payloads packed as a "gzipv2" marker followed by a gzip member, and
 * arrays of values written as escaped text. The compression tests pack with CompressPayload or
 * GzipEncode and unpack through Expanded, covering the size threshold, damaged members, the
 * expansion limit and the trimming of results. The value list tests convert with
 * VariantArrayToText and TextToVariantArray in both directions. The expansion limit is shared
 * state, so the test that changes it also restores it.
 */
#include "lib/PayloadCompression.h"

#include "TestEnv.h"
#include "lib/PayloadSamples.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace std::string_literals;

namespace cu {
namespace {

using test::Expanded;
using test::Xmlish;

TEST(Compression, ThresholdAndExactHeader) {
    // The threshold is exclusive: 8192 bytes are left as they are and 8193 are packed.
    std::string small = Xmlish(8192);
    CompressPayload(small);
    EXPECT_EQ(small, Xmlish(8192));

    std::string big = Xmlish(8193);
    CompressPayload(big);
    ASSERT_TRUE(IsCompressedPayload(big));
    // Six bytes of marker are followed by the ten-byte gzip header: the magic 1F 8B, method 8
    // (deflate), and zeros for the flags, time, extra flags and system.
    EXPECT_EQ(big.substr(0, 16), std::string("gzipv2\x1F\x8B\x08\0\0\0\0\0\0\0", 16));
    EXPECT_LT(big.size(), 8193u);
    EXPECT_EQ(Expanded(big), Xmlish(8193));
}

// At the fast level, text without repeats (Base64 of packed bytes) is coded
// without matching, text with repeats still with it; both come back whole
// and both come out smaller.
TEST(Compression, FastLevelMatchesOnlyWhereItPays) {
    std::mt19937 rnd(3);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A Base64 character carries 6 bits in 8, so coding without matches can reach 0.75 of the size
    // at best; the bound of 0.78 leaves a little room for overhead.
    std::string noRepeats(133336, '\0');
    for (char& c : noRepeats)
        c = alphabet[rnd() % 64];
    const std::string repeats = Xmlish(133336);
    for (const auto& [data, atMost] : {std::pair{noRepeats, 0.78}, std::pair{repeats, 0.30}}) {
        std::string payload = data;
        CompressPayload(payload, FastCompressionLevel);
        ASSERT_TRUE(IsCompressedPayload(payload));
        EXPECT_LT(double(payload.size()), atMost * double(data.size()));
        EXPECT_EQ(Expanded(payload), data);
    }
}

TEST(Compression, ExtraCommentAndHeaderCrcAreSkipped) {
    const std::string plain = GzipEncode("content");
    std::string member = plain.substr(0, 10);
    // The flags announce the extra field, the name, the comment and the header CRC. The format
    // fixes that order in the file, whatever the order of the bits, so the pieces below must be
    // appended in it.
    member[3] = 0x04 | 0x08 | 0x10 | 0x02;
    // The length is two bytes, low byte first, and does not count itself.
    member += std::string("\x03\0xyz", 5); // extra field of 3 bytes
    member += std::string("name\0", 5);    // file name
    member += std::string("comment\0", 8); // comment
    member += std::string("\xAB\xCD", 2);  // header CRC, not checked
    member += plain.substr(10);
    EXPECT_EQ(Expanded("gzipv2" + member), "content");
}

TEST(Compression, DamagedMembersFailWithDataError) {
    const std::string good = GzipEncode(Xmlish(5000));
    auto with = [&](size_t at, char c) {
        std::string m = good;
        m[at] = c;
        return m;
    };
    // A member ends with eight bytes, the CRC and then the length of the content, so size - 8 and
    // size - 4 are their first bytes. Flipping a bit there guarantees a changed value, which a
    // fixed replacement byte would not.
    struct Case {
        const char* what;
        std::string member;
    } cases[] = {
        {"not gzip", "this is not gzip at all"},
        {"short header", good.substr(0, 5)},
        {"magic", with(1, 0x8C)},
        {"method", with(2, 7)},
        {"reserved flag", with(3, 0x20)},
        {"truncated data", good.substr(0, good.size() / 2)},
        {"truncated trailer", good.substr(0, good.size() - 3)},
        {"crc", with(good.size() - 8, good[good.size() - 8] ^ 1)},
        {"length", with(good.size() - 4, good[good.size() - 4] ^ 1)},
        {"trailing garbage", good + "x"},
        {"unterminated name", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\0abc", 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The marker is what makes ExpandPayload decode at all; text without it would be returned
        // unchanged and nothing would be thrown.
        std::string payload = "gzipv2" + c.member;
        EXPECT_THROW(ExpandPayload(payload), ECompressionError);
    }
}

TEST(Compression, ExpansionLimitStopsBombs) {
    // 4 MiB fitting into less than 8192 bytes means a ratio above 512, so the packed size says
    // little about the memory needed.
    std::string bomb = GzipEncode(std::string(4 << 20, '\0'), "gzipv2");
    EXPECT_LT(bomb.size(), 8192u);
    SetPayloadExpansionLimit(1 << 20);
    try {
        ExpandPayload(bomb);
        FAIL() << "no error";
    } catch (const ECompressionError& e) {
        EXPECT_EQ(e.Message, "Compressed payload data error: the content is larger than the "
                             "allowed 1048576 bytes");
    }
    // Content exactly as large as the limit is accepted.
    SetPayloadExpansionLimit(4 << 20);
    EXPECT_EQ(Expanded(bomb), ""); // all NUL bytes are trimmed
    // The limit outlives the test, so leaving it changed would affect the ones that run later in
    // the process.
    SetPayloadExpansionLimit(DefaultPayloadExpansionLimit);
}

TEST(Compression, TrimmingOnlyForCompressed) {
    EXPECT_EQ(Expanded(GzipEncode("<a/>\r\n", "gzipv2")), "<a/>");
    EXPECT_EQ(Expanded(GzipEncode(" \t\r\n", "gzipv2")), "");
    EXPECT_EQ(Expanded(GzipEncode("", "gzipv2")), "");
    // Without the marker, which is case sensitive, the bytes come back untouched, trailing line
    // break included.
    EXPECT_EQ(Expanded("<a/>\r\n"), "<a/>\r\n");
    EXPECT_EQ(Expanded("gzip"), "gzip");
    EXPECT_EQ(Expanded("GZIPV2xx"), "GZIPV2xx");
    EXPECT_FALSE(IsCompressedPayload("gzipv"));

    std::string out;
    std::istringstream plain("plain \r\n");
    // The read position is moved forward, yet the whole text is expected: plain input is taken
    // from the start of the stream.
    plain.seekg(3);
    ExpandPayloadStream(plain, out);
    EXPECT_EQ(out, "plain \r\n");
    std::istringstream packed(GzipEncode("<r/>\n\n", "gzipv2"));
    ExpandPayloadStream(packed, out);
    // The result replaces the earlier content of out instead of being added to it.
    EXPECT_EQ(out, "<r/>");
}

TEST(ValueLists, ToTextEscapes) {
    // An array holding one empty string gives empty text, which is why an array without elements
    // needs a word of its own. Inside an array a Null becomes an empty cell, and a backslash
    // precedes each semicolon, backslash or line feed that belongs to a value.
    struct Case {
        Variant v;
        const char* text;
    } cases[] = {
        {Variant(), "emptyArray"},
        {Variant::Null(), "emptyArray"},
        {VarArrayOf({}), "emptyArray"},
        {VarArrayOf({Variant("")}), ""},
        {VarArrayOf({Variant("a;b"), Variant("c")}), "a\\;b;c"},
        {VarArrayOf({Variant("x\\y\nz"), Variant(int32_t(5)), Variant::Null()}), "x\\\\y\\\nz;5;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VariantArrayToText(c.v), c.text);
    }
}

TEST(ValueLists, RoundTripAndTables) {
    const Variant list =
        VarArrayOf({Variant("a;b"), Variant("c\\d"), Variant("e\nf"), Variant("")});
    Variant back;
    // The added line feed ends the last cell, which is empty here and has no other terminator.
    TextToVariantArray(VariantArrayToText(list) + "\n", 4, 0, back, true);
    EXPECT_EQ(back, list);

    Variant table;
    // At takes the column first, then the row. The CR before the line feed is not part of the
    // cell, and the unterminated text after the second row is dropped without an error.
    TextToVariantArray("r0c0;r0\\;c1\r\nr1c0;r1c1\nignored", 2, 2, table, false);
    const TVariantArray& t = table.AsArray();
    EXPECT_EQ(t.At(0, 0), Variant("r0c0"));
    EXPECT_EQ(t.At(1, 0), Variant("r0;c1"));
    EXPECT_EQ(t.At(0, 1), Variant("r1c0"));
    EXPECT_EQ(t.At(1, 1), Variant("r1c1"));

    // A CR between the backslash and the escaped character is skipped.
    TextToVariantArray("a\\\r;b;", 1, 0, back, true);
    EXPECT_EQ(back.AsArray().At(0), Variant("a;b"));
    // Untouched cells are empty strings.
    TextToVariantArray("", 2, 0, back, true);
    EXPECT_EQ(back.AsArray().At(1), Variant(""));
}

TEST(ValueLists, OutOfBoundsIsAnError) {
    Variant v;
    // The third cell is terminated and so has to be stored, but there is room for two; the next
    // line does the same with a third row.
    EXPECT_THROW(TextToVariantArray("a;b;c;", 2, 0, v, true), EVariantError);
    EXPECT_THROW(TextToVariantArray("a\nb\nc\n", 1, 2, v, false), EVariantError);
    EXPECT_THROW(TextToVariantArray("a;", -1, 0, v, true), EVariantError);
}

} // namespace
} // namespace cu
