#include "lib/Checksums.h"
#include "lib/StreamText.h"
#include "platform/CodePage.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cu {
namespace {

TEST(Checksum, StreamCRC32KeepsPositionAndCoversWholeContent) {
    std::istringstream s("123456789");
    s.seekg(4);
    EXPECT_EQ(StreamCRC32(s), 0xCBF43926u);
    EXPECT_EQ(s.tellg(), 4);
    std::istringstream empty("");
    EXPECT_EQ(StreamCRC32(empty), 0u);
    EXPECT_EQ(StreamCRC32(nullptr), 0u);
}

TEST(Checksum, FileCRC32OverManyBlocks) {
    test::TempDir dir;
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big += char('a' + (static_cast<unsigned>(i) * 7919u) % 26u);
    const auto p = dir.Write("big.bin", big);
    // The value zlib's reference gives for these bytes.
    EXPECT_EQ(FileCRC32(p), 0x35754CAFu);
    EXPECT_EQ(FileCRC32(dir.Write("empty", "")), 0u);
    // Summed piece by piece as a download arrives, the same value.
    uint32_t pieces = 0;
    for (size_t at = 0; at < big.size(); at += 100000)
        pieces = UpdateCRC32(pieces, std::string_view(big).substr(at, 100000));
    EXPECT_EQ(pieces, FileCRC32(p));
}

TEST(Checksum, CRC32KnownValuesAcrossBlockBoundaries) {
    // Lengths about the widths a fast routine folds at (16, 64 bytes) and
    // about the 128 KiB block a file is read in, from unaligned starts; the
    // values are zlib's for the same bytes.
    std::string bytes(300003, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(((i * 131) ^ (i >> 7)) & 0xFF);
    const struct {
        size_t Offset, Length;
        uint32_t Want;
    } cases[] = {
        {0, 1, 0xD202EF8Du},      {1, 15, 0x173F9A74u},     {0, 16, 0x2C57D2C6u},
        {3, 17, 0xC6DE8211u},     {5, 63, 0x5F6ECD99u},     {0, 64, 0x9E279317u},
        {7, 65, 0x321DDAA8u},     {1, 255, 0x5D960FADu},    {0, 4096, 0x0A9F5B47u},
        {1, 131071, 0xF3351119u}, {0, 131072, 0xDB06DCFFu}, {2, 131073, 0x883C7F77u},
        {0, 262145, 0x7750B180u}, {3, 300000, 0x1275F05Fu},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string_view piece = std::string_view(bytes).substr(c.Offset, c.Length);
        EXPECT_EQ(UpdateCRC32(0, piece), c.Want) << c.Length;
        for (const size_t cut : {size_t(1), c.Length / 2, c.Length - 1})
            EXPECT_EQ(UpdateCRC32(UpdateCRC32(0, piece.substr(0, cut)), piece.substr(cut)), c.Want)
                << c.Length << " cut at " << cut;
        const std::string whole(piece);
        std::istringstream stream(whole);
        EXPECT_EQ(StreamCRC32(stream), c.Want) << c.Length;
        EXPECT_EQ(FileCRC32(dir.Write("f" + std::to_string(c.Length), whole)), c.Want) << c.Length;
    }
}

TEST(Checksum, FileCRC32SumsWhatTheFileHoldsWhateverSizeWasListed) {
    // A listing may be out of date by the time the file is read: the sum
    // is still that of the whole content.
    test::TempDir dir;
    const std::string small = "123456789"; // CRC 0xCBF43926
    std::string large(300000, 'x');
    const auto smallPath = dir.Write("small", small);
    const auto largePath = dir.Write("large", large);
    const uint32_t largeCrc = UpdateCRC32(0, large);
    const struct {
        std::filesystem::path Path;
        int64_t Listed;
        uint32_t Want;
    } cases[] = {
        {smallPath, 9, 0xCBF43926u},     {smallPath, 4, 0xCBF43926u},
        {smallPath, 20, 0xCBF43926u},    {smallPath, -1, 0xCBF43926u},
        {largePath, 300000, largeCrc},   {largePath, 131072, largeCrc},
        {largePath, 262144, largeCrc},   {largePath, 1000000, largeCrc},
        {dir.Write("empty", ""), 0, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCRC32(c.Path, c.Listed), c.Want) << c.Path << " listed " << c.Listed;
}

TEST(Checksum, FileCRC32OfMissingFileRaisesWithNameAndReason) {
    const std::string prefix = "Cannot open file \"/nonexistent/x.dll\". ";
    try {
        FileCRC32("/nonexistent/x.dll");
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message.rfind(prefix, 0), 0u) << e.Message;
        EXPECT_GT(e.Message.size(), prefix.size() + 5) << e.Message;
    }
}

TEST(Checksum, Md5AndPasswordHash) {
    // RFC 1321's own cases, the lengths where the padding takes one more
    // block, and one longer than the slices the system's digest is fed in.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(3 * (1 << 20) + 5, 'a'), "902bc2de25c939532f3ac35ac514222a"}};
    for (const auto& [bytes, hex] : cases)
        EXPECT_EQ(Md5Hex(bytes), hex) << bytes.size();

    EXPECT_EQ(PasswordHash(""), "ver3:D41D8CD98F00B204E9800998ECF8427E");
    // The digest of the Windows-1251 bytes (as iconv and md5sum give it).
    EXPECT_EQ(PasswordHash("Пароль-Ёж №7"), "ver3:28FC6E249F063BDD2ADFFBD034A80DD6");
    EXPECT_THROW(PasswordHash("日本"), ECodePageError);
}

TEST(Checksum, StreamToStringChoosesEncodingByMark) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBFпривет", "привет"},
        {std::string("\xFF\xFE\x3F\x04!\0", 6), "п!"},
        {std::string("\xFE\xFF\x04\x3F\0!", 6), "п!"},
        {"\xEF\xF0\xE8", "при"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::istringstream s(c.bytes);
        s.seekg(1);
        EXPECT_EQ(StreamToString(s), c.text);
    }
    std::istringstream s("\xEF\xBB\xBFok");
    EXPECT_EQ(StreamToString(s, TTextEncoding::Utf8), "ok");
}

// Read whole from the start whatever the position and size, also when the
// stream cannot tell its length.
TEST(Checksum, StreamsReadWholeFromStart) {
    std::string big(200001, 'x');
    big[0] = 'a';
    big.back() = 'z';
    for (const std::string& bytes : {std::string(), std::string("ab"), big}) {
        std::stringstream s(bytes);
        s.seekg(std::streamoff(bytes.size() / 2));
        EXPECT_EQ(ReadStreamFromStart(s), bytes);
        EXPECT_TRUE(s.good());
    }
    // Only sequential reads: the length is unknown.
    struct TSequential : std::stringbuf {
        using std::stringbuf::stringbuf;
        pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) override {
            return off == 0 && dir == std::ios::beg ? pos_type(0) : pos_type(-1);
        }
    } buf(big);
    std::istream s(&buf);
    EXPECT_EQ(ReadStreamFromStart(s), big);
}

TEST(Checksum, SaveStreamToFileReplacesFromStart) {
    test::TempDir dir;
    const auto p = dir.Write("out", "old content that is longer");
    std::istringstream s("new");
    s.seekg(2);
    SaveStreamToFile(s, p);
    EXPECT_EQ(test::ReadFile(p), "new");
    std::istringstream t("x");
    EXPECT_THROW(SaveStreamToFile(t, dir.Path() / "missing" / "f"), EFileError);
}

} // namespace
} // namespace cu
