#include "lib/NSysUtils.h"
#include "platform/CodePage.h"

#include "lib/TempDir.h"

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

TEST(Checksum, FileCRC32MatchesGzipTrailerOverManyBlocks) {
    test::TempDir dir;
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big += char('a' + (static_cast<unsigned>(i) * 7919u) % 26u);
    const auto p = dir.Write("big.bin", big);
    // gzip -l prints the CRC stored in its trailer; compare with our reading.
    const std::string gz = test::RunShell("gzip -c '" + p.string() + "' | gzip -lv | tail -1");
    std::istringstream cols(gz);
    std::string method, crc;
    cols >> method >> crc;
    EXPECT_EQ(FileCRC32(p), std::stoul(crc, nullptr, 16));
    EXPECT_EQ(FileCRC32(dir.Write("empty", "")), 0u);
    // Summed piece by piece as a download arrives, the same value.
    uint32_t pieces = 0;
    for (size_t at = 0; at < big.size(); at += 100000)
        pieces = UpdateCRC32(pieces, std::string_view(big).substr(at, 100000));
    EXPECT_EQ(pieces, FileCRC32(p));
}

TEST(Checksum, FileCRC32OfMissingFileRaisesWithName) {
    try {
        FileCRC32("/nonexistent/x.dll");
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message, "Cannot open file \"/nonexistent/x.dll\". No such file or directory");
    }
}

TEST(Checksum, PasswordHash) {
    EXPECT_EQ(PasswordHash(""), "ver3:D41D8CD98F00B204E9800998ECF8427E");
    test::TempDir dir;
    const std::string password = "Пароль-Ёж №7";
    const auto p = dir.Write("pw", password);
    std::string md5 =
        test::RunShell("iconv -f UTF-8 -t CP1251 '" + p.string() + "' | md5sum").substr(0, 32);
    for (auto& c : md5)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(PasswordHash(password), "ver3:" + md5);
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
