/*
 * Checks that a release manifest survives being written and parsed again, that malformed text is
 * refused with a message locating the trouble, and that the manifest's own file names are
 * recognised. The sample manifest feeds the round trip, while the refusal table builds its texts
 * by hand from a valid header. Both share one key and one hash text that pass the format checks.
 */
#include "lib/ReleaseManifest.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace cu;

namespace {

const std::string Key = "ko6/Eqs1Je3FlyqNSNAHY9CNhvBkQ+9nRi8hqZhyVmU=";
const std::string Sha = std::string(64, 'a');

TReleaseManifest Sample() {
    TReleaseManifest m;
    m.Product = "Клиент 5.12";
    m.Sequence = 7;
    m.Expires = std::chrono::sys_days(std::chrono::year(2027) / 12 / 31);
    m.SignedBy = Key;
    m.NextKey = Key;
    // The first checksum is the largest that fits in 32 bits; one more is refused in the table
    // below. The second path has a space and Cyrillic letters, which the format can carry because
    // the path comes last on its line.
    m.Files = {{"a.dll", 3, 4294967295u, Sha}, {"docs\\с пробелом.txt", 0, 0, Sha}};
    return m;
}

} // namespace

TEST(ReleaseManifest, WrittenAndReadBackTheSame) {
    const TReleaseManifest m = Sample();
    const std::string text = FormatManifest(m);
    const TReleaseManifest back = ParseManifest(text);
    EXPECT_EQ(back.Product, m.Product);
    EXPECT_EQ(back.Sequence, 7u);
    EXPECT_EQ(DayText(back.Expires), "2027-12-31");
    EXPECT_EQ(back.SignedBy, Key);
    EXPECT_EQ(back.NextKey, Key);
    ASSERT_EQ(back.Files.size(), 2u);
    EXPECT_EQ(back.Files[0].Crc, 4294967295u);
    EXPECT_EQ(back.Files[1].Key, "docs\\с пробелом.txt");
    // Formatting the parsed copy again also covers fields not compared above, such as the sizes
    // and hashes.
    EXPECT_EQ(FormatManifest(back), text);
}

// Every malformed manifest is refused, naming the line where it goes wrong.
TEST(ReleaseManifest, AnythingMalformedIsRefusedWithItsLine) {
    const std::string head = "ClientUpdater release manifest 1\nproduct p\nsequence 1\n"
                             "expires 2027-01-01\nsigned-by " +
                             Key + "\n";
    const struct {
        std::string Text, Says;
    } cases[] = {
        {"Other manifest\n", "line 1: not a release manifest"},
        {head.substr(0, head.size() - 1), "line 5: no line end"},
        {head + "sequence 2\n", "line 6: \"sequence\" given twice"},
        {head + "file 1 2 " + Sha + "\n", "line 6: a file needs"},
        {head + "file -1 2 " + Sha + " a\n", "line 6: a file needs"},
        {head + "file 1 4294967296 " + Sha + " a\n", "line 6: a file needs"},
        {head + "file 1 2 " + std::string(64, 'G') + " a\n", "line 6: a file needs"},
        {head + "file 1 2 " + Sha + " a\nfile 1 2 " + Sha + " A\n", "line 7: \"A\" listed twice"},
        {head + "owner me\n", "line 6: unknown field \"owner\""},
        {head + "next-key short\n", "line 6: next-key is not"},
        {"ClientUpdater release manifest 1\nproduct p\nsequence x\n", "line 3: sequence is not"},
        {"ClientUpdater release manifest 1\nexpires 2027-02-30\n", "line 2: expiry is not"},
        {"ClientUpdater release manifest 1\nproduct p\n", "without \"sequence\""},
    };
    for (const auto& c : cases) {
        try {
            ParseManifest(c.Text);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(c.Says), std::string::npos) << e.Message;
        }
    }
    EXPECT_THROW(ParseManifest(std::string(MaxManifestBytes + 1, 'x')), Exception);
}

TEST(ReleaseManifest, ItsOwnFilesAreKnownInAnyCase) {
    // Letter case and one leading backslash are ignored.
    for (const char* key : {"release.manifest", "\\RELEASE.MANIFEST.SIG", "Release.Manifest"})
        EXPECT_TRUE(IsManifestKey(key)) << key;
    // The whole path must match, so the same name in a subfolder or with a further extension is an
    // ordinary file.
    for (const char* key : {"docs\\release.manifest", "release.manifest.bak", "release"})
        EXPECT_FALSE(IsManifestKey(key)) << key;
}
