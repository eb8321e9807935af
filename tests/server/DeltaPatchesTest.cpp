// Patches from earlier releases, as a client that asks for them meets them:
// announced on the copy instructions, fetched by get_file, and turned back
// into the current file by the zstd tool itself.
#include "ServerProcess.h"
#include "lib/Base64.h"
#include "lib/Checksums.h"
#include "support/RebuiltLibrary.h"

#include <chrono>
#include <thread>

using namespace cu;
using namespace cu::test;

namespace {

// Two releases whose three files cover the possible outcomes: a rebuilt library worth a patch, a
// file with nothing in common whose patch is not worth its size, and an unchanged file. Dir is
// declared first because the paths after it are built from it.
struct DeltaPatches : ::testing::Test {
    TTempDir Dir;
    fs::path Old = Dir.Path / "old", Current = Dir.Path / "current", Cache = Dir.Path / "cache";
    // RandomBytes must return the same bytes for the same arguments: the static Patches() cannot
    // reach this member and makes the client's old copy again from 300000 and 1.
    const std::string Library = RandomBytes(300000, 1);
    const std::string Unrelated = RandomBytes(50000, 2);

    void SetUp() override {
        Dir.Write("old/MainController.exe", Library);
        Dir.Write("current/MainController.exe", Rebuilt(Library));
        Dir.Write("old/grid.ocx", Unrelated);
        Dir.Write("current/grid.ocx", RandomBytes(50000, 3)); // nothing in common
        Dir.Write("old/same.ocx", "same");
        Dir.Write("current/same.ocx", "same");
    }

    // Each call starts another process over the same folders, so a second server finds whatever
    // the first one left in Cache.
    std::unique_ptr<TServerProcess> Start() {
        return std::make_unique<TServerProcess>(
            std::vector<std::string>{"--release", Current.string(), "--previous", Old.string(),
                                     "--delta-cache", Cache.string()});
    }

    // The client's copy is described by size and CRC, both computed from the content, so they fit
    // the file of the old release. The time is a fixed value and does not follow the file on disk.
    static std::string Listed(const std::string& name, const std::string& content) {
        return "<FILE NAME=\"" + name + "\" SIZE=\"" + std::to_string(content.size()) +
               "\" TIME=\"2020-01-01T10:00:00.000\" CRC=\"" +
               std::to_string(UpdateCRC32(0, content)) + "\"/>";
    }

    // The copy instructions' patch attributes, "name size" by file.
    static std::map<std::string, std::string> Patches(TServerProcess& server, bool ask) {
        // Each call opens a session of its own and reports the same two old files, so results
        // differ only through `ask` and through how far the server's background work has come.
        const int64_t s = server.Login("nobody", "");
        TXml x(server.Task(s, std::string("<CLIENTUPDATE action=\"compare_files\"") +
                                  (ask ? " delta=\"zstd\"" : "") + "><FILE>" +
                                  Listed("MainController.exe", RandomBytes(300000, 1)) +
                                  Listed("grid.ocx", RandomBytes(50000, 2)) +
                                  "</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE>"
                                  "</CLIENTUPDATE>"));
        // Files offered without a patch are left out, so an empty map means that no patch was
        // announced, not that there is nothing to copy.
        std::map<std::string, std::string> out;
        for (auto f : x.Root.children("FILE"))
            if (f.attribute("patch_name"))
                out[f.attribute("NAME").value()] = std::string(f.attribute("patch_name").value()) +
                                                   " " + f.attribute("patch_size").value();
        return out;
    }

    // Waits for the background work to offer the library's patch.
    static std::map<std::string, std::string> ReadyPatches(TServerProcess& server) {
        std::map<std::string, std::string> got;
        // Gives up after 600 tries with pauses of 50 ms, about 30 seconds plus the time of the
        // requests, and then returns the empty map.
        for (int i = 0; i < 600 && got.empty(); ++i) {
            got = Patches(server, true);
            if (got.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return got;
    }

    static std::string Fetch(TServerProcess& server, const std::string& name) {
        const int64_t s = server.Login("nobody", "");
        std::string bytes;
        // The offset is the number of bytes decoded so far, so the parts join without gap or
        // overlap: after a first part of 100000 bytes the next request asks from 100000. The loop
        // ends at the part marked finished or at a refusal.
        for (;;) {
            const std::string answer = server.Task(
                s, "<CLIENTUPDATE action=\"get_file\" file_name=\"" + name +
                       "\" max_size=\"100000\" offset=\"" + std::to_string(bytes.size()) + "\"/>");
            // An answer that does not begin as XML is handed back behind a fixed prefix, which
            // lets callers test for a refusal and keeps the text away from the XML parser.
            if (!answer.starts_with("<"))
                return "refused: " + answer;
            TXml part(answer);
            bytes += Base64Decode(part.Root.child("FILE").text().get());
            if (std::string(part.Root.attribute("finished").value()) == "1")
                return bytes;
        }
    }
};

} // namespace

TEST_F(DeltaPatches, ClientsThatAskGetAPatchThatMakesTheCurrentFile) {
    auto server = Start();
    const auto got = ReadyPatches(*server);
    ASSERT_EQ(got.size(), 1u) << "only the rebuilt library has a patch worth its size";
    const std::string& offer = got.begin()->second;
    // The server's names begin with a backslash, although the client reported the file without
    // one.
    EXPECT_EQ(got.begin()->first, "\\MainController.exe");
    // The offer is "name size", split at the first space: "p.zst 1200" would give "p.zst" and
    // 1200. This relies on patch names having no spaces.
    const std::string name = offer.substr(0, offer.find(' '));
    const uint64_t size = std::stoull(offer.substr(offer.find(' ') + 1));
    EXPECT_LT(size, 30000u) << "a patch, not the file";
    EXPECT_TRUE(Patches(*server, false).empty()) << "a client that does not ask gets none";

    const std::string patch = Fetch(*server, name);
    ASSERT_EQ(patch.size(), size);
    Dir.Write("patch.zst", patch);
    std::string out;
    // GTEST_SKIP returns from the test body, so without the tool only the checks above have been
    // made.
    if (Shell("command -v zstd", &out) != 0)
        GTEST_SKIP() << "the zstd tool is not installed (package zstd): patch not applied";
    // The old file serves as the reference and must be the very content the patch was made
    // against. --long=30 lets the decoder accept windows of up to 2^30 bytes.
    ASSERT_EQ(Shell("zstd -q -d --long=30 --patch-from='" + (Old / "MainController.exe").string() +
                        "' '" + (Dir.Path / "patch.zst").string() + "' -o '" +
                        (Dir.Path / "applied").string() + "'",
                    &out),
              0)
        << out;
    std::ifstream in(Dir.Path / "applied", std::ios::binary);
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two large binaries. Rebuilt has
    // to be repeatable, since the current file on disk came from a separate call.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == Rebuilt(Library));

    // Names other than the ones given out reach nothing of the cache.
    for (const std::string& bad :
         {std::string("\\~patch\\..\\..\\etc\\passwd"), name.substr(0, name.size() - 5) + "x.zst",
          std::string("\\~patch\\") + std::string(65, 'a') + ".zst"})
        EXPECT_TRUE(Fetch(*server, bad).starts_with("refused: ")) << bad;
}

TEST_F(DeltaPatches, ARestartedServerTakesItsPatchesFromTheCache) {
    std::string first;
    {
        // The scope destroys the first server object before the cache folder is listed; only the
        // offer's text and the files outlive it.
        auto server = Start();
        first = ReadyPatches(*server).begin()->second;
    }
    std::vector<fs::path> notes, patches;
    for (const auto& e : fs::directory_iterator(Cache))
        (e.path().extension() == ".none" ? notes : patches).push_back(e.path());
    // Together the two counts also show that the unchanged same.ocx left neither a patch nor a
    // note.
    ASSERT_EQ(patches.size(), 1u) << "the library's patch";
    ASSERT_EQ(notes.size(), 1u) << "the note that grid.ocx has none worth its size";
    const auto noted = fs::last_write_time(notes[0]);
    auto server = Start();
    EXPECT_EQ(ReadyPatches(*server).begin()->second, first);
    EXPECT_EQ(fs::last_write_time(notes[0]), noted) << "no patch was tried again";
}
