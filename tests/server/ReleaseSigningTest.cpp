// The publishing commands of update-server, run as a publisher runs them,
// with the signature checked by the openssl command-line tool.
#include "ServerProcess.h"
#include "lib/ReleaseManifest.h"

#include <sys/stat.h>

using namespace cu;
using namespace cu::test;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Publish(const std::vector<std::string>& args, std::string* out) {
    return RunProgram(CU_SERVER_EXE, args, out);
}

} // namespace

TEST(ReleaseSigning, KeyPairThenASignedManifestOfTheWholeRelease) {
    TTempDir dir;
    const fs::path key = dir.Path / "release.key";
    std::string out;
    ASSERT_EQ(Publish({"--new-signing-key", key.string()}, &out), 0);
    ASSERT_TRUE(out.starts_with("ReleaseKey=")) << out;
    // "ReleaseKey=" has 11 characters, so the key text starts at offset 11; taking 44 characters
    // leaves out what follows it in the output.
    const std::string publicKey = out.substr(11, 44);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds; 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A key is never overwritten.
    const std::string pem = ReadAll(key);
    EXPECT_NE(Publish({"--new-signing-key", key.string()}, &out), 0);
    // `out` still held the first run's key line, so this also relies on RunProgram replacing the
    // text rather than adding to it.
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadAll(key), pem);

    const fs::path rel = dir.Path / "rel";
    dir.Write("rel/MainController.exe", "v2");
    dir.Write("rel/docs/Справка.txt", "новая");
    ASSERT_EQ(Publish({"--sign-release", rel.string(), "--signing-key", key.string(),
                       "--valid-days", "30", "--product", "Клиент"},
                      &out),
              0)
        << out;
    TReleaseManifest m = ParseManifest(ReadAll(rel / ManifestFileName));
    EXPECT_EQ(m.Product, "Клиент");
    EXPECT_EQ(m.Sequence, 1u);
    EXPECT_EQ(m.SignedBy, publicKey);
    // The expiry falls on a whole UTC day: signing at 15:00 on the 1st with 30 days gives 00:00 on
    // the 31st.
    EXPECT_EQ(m.Expires, std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                             std::chrono::days(30));
    ASSERT_EQ(m.Files.size(), 2u);
    // The file under docs is entry 0, as its hash below confirms, although a plain byte comparison
    // would put the capital M before the small d. Tests that index Files depend on this order.
    EXPECT_EQ(m.Files[1].Key, "MainController.exe");

    std::string sums;
    Shell("cd '" + rel.string() + "' && sha256sum MainController.exe docs/Справка.txt", &sums);
    // sha256sum prints the hash, two spaces and the name. Searching for the joined text ties each
    // hash to its own file and requires the manifest to use lowercase hex as the tool does.
    EXPECT_NE(sums.find(m.Files[1].Sha256 + "  MainController.exe"), std::string::npos) << sums;
    EXPECT_NE(sums.find(m.Files[0].Sha256 + "  docs/Справка.txt"), std::string::npos) << sums;

    // The signature holds for the manifest's exact bytes, and for no other.
    const std::string verify =
        "openssl pkey -in '" + key.string() + "' -pubout -out '" + (dir.Path / "pub.pem").string() +
        "' && base64 -d '" + (rel / ManifestSignatureName).string() + "' > '" +
        (dir.Path / "sig").string() + "' && openssl pkeyutl -verify -pubin -inkey '" +
        (dir.Path / "pub.pem").string() + "' -rawin -sigfile '" + (dir.Path / "sig").string() +
        "' -in ";
    // `verify` ends in "-in ", so the file to check is appended. It derives the public key from
    // the private one, decodes the Base64 signature and checks it over the file's raw bytes; both
    // runs differ only in that file.
    EXPECT_EQ(Shell(verify + "'" + (rel / ManifestFileName).string() + "'", &out), 0) << out;
    // The true manifest with one more line, written outside the release folder so that the signed
    // release stays as it was for the steps below.
    dir.Write("forged",
              ReadAll(rel / ManifestFileName) + "file 1 1 " + std::string(64, 'a') + " evil.dll\n");
    EXPECT_NE(Shell(verify + "'" + (dir.Path / "forged").string() + "'", &out), 0) << out;

    // Signed again: the sequence rises and the manifest does not list itself.
    ASSERT_EQ(Publish({"--sign-release", rel.string(), "--signing-key", key.string()}, &out), 0);
    // Without --sequence the number goes up by one from the earlier signing, here from 1 to 2.
    m = ParseManifest(ReadAll(rel / ManifestFileName));
    EXPECT_EQ(m.Sequence, 2u);
    // The first run left both the manifest and its signature in the folder, so a count of 2 shows
    // that neither was taken for a release file.
    EXPECT_EQ(m.Files.size(), 2u);
    ASSERT_EQ(
        Publish({"--sign-release", rel.string(), "--signing-key", key.string(), "--sequence", "10"},
                &out),
        0);
    // A given number may jump ahead, here from 2 to 10.
    EXPECT_EQ(ParseManifest(ReadAll(rel / ManifestFileName)).Sequence, 10u);

    // Without a usable key nothing is written.
    dir.Write("not-a-key", "text");
    EXPECT_NE(Publish({"--sign-release", rel.string(), "--signing-key",
                       (dir.Path / "not-a-key").string()},
                      &out),
              0);
    // Still 10, not 11: the failed signing left the earlier manifest in place.
    EXPECT_EQ(ParseManifest(ReadAll(rel / ManifestFileName)).Sequence, 10u);
}

// The manifest is fetched by name, whatever the component masks say, and
// never offered as a program file to copy.
TEST(ReleaseSigning, ServerHandsOutTheManifestByNameOnly) {
    TTempDir dir;
    const fs::path key = dir.Path / "release.key";
    std::string out;
    ASSERT_EQ(Publish({"--new-signing-key", key.string()}, &out), 0);
    const fs::path rel = dir.Path / "rel";
    dir.Write("rel/MainController.exe", "v2");
    ASSERT_EQ(Publish({"--sign-release", rel.string(), "--signing-key", key.string()}, &out), 0);
    // A component whose mask takes every file of the root.
    dir.Write("resources.xml", "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"ALL\" REQUIRED=\"1\">"
                               "<ITEM><ITEM PATH=\"*.*\"/></ITEM></RESOURCE></RESOURCE>"
                               "</RESOURCELIST>");
    TServerProcess server(
        {"--release", rel.string(), "--resources", (dir.Path / "resources.xml").string()});
    const int64_t s = server.Login("nobody", "");
    TXml x(server.Task(s, "<CLIENTUPDATE action=\"compare_files\"><FILE/><RESOURCE>"
                          "<RESOURCE NAME=\"ALL\"/></RESOURCE></CLIENTUPDATE>"));
    std::vector<std::string> names;
    for (auto f : x.Root.children("FILE"))
        names.push_back(f.attribute("NAME").value());
    // The empty FILE element reports no files on the client, so whatever the component selects is
    // offered. Comparing the whole list catches the manifest and its signature, which lie in the
    // root where the mask matches them too.
    EXPECT_EQ(names, std::vector<std::string>{"\\MainController.exe"});
    // One request is enough, as a manifest of a single file is far shorter than max_size.
    TXml part(server.Task(s, "<CLIENTUPDATE action=\"get_file\" file_name=\"\\release.manifest\" "
                             "max_size=\"100000\" offset=\"0\"/>"));
    std::string decoded;
    // Decoding with the base64 tool keeps this check independent of the project's own decoder.
    Shell("base64 -d '" + dir.Write("part.b64", part.Root.child("FILE").text().get()).string() +
              "'",
          &decoded);
    EXPECT_EQ(decoded, ReadAll(rel / ManifestFileName));
}
