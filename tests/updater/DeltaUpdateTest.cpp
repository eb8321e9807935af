// The real updater fed patches by the real update-server: a rebuilt library
// travels as a patch against the workstation's own copy, and anything wrong
// with a patch ends in the file fetched whole, never in a failed update.
#include "ServerUpdateRun.h"
#include "lib/Checksums.h"
#include "support/RebuiltLibrary.h"

using namespace cu;
using namespace cu::test;

namespace {

enum class EDeltaRoad { PooledHTTP, SystemHTTP };

class DeltaUpdate : public ServerUpdateRun, public ::testing::WithParamInterface<EDeltaRoad> {
protected:
    DeltaUpdate() {
        Put(Prog / "big.bpl", RandomBytes(400000, 1));
        Put(Prog / "docs/sub/deep.dll", RandomBytes(200000, 2));
        for (const char* f : {"big.bpl", "docs/sub/deep.dll"})
            Put(Previous / f, ReadFile(Prog / f));
        Put(Release / "big.bpl", Rebuilt(RandomBytes(400000, 1)));
        Put(Release / "docs/sub/deep.dll", Rebuilt(RandomBytes(200000, 2)));
    }

    std::unique_ptr<TServerProcess> StartWithPatches() {
        auto server = StartServer(
            Release, {"--previous", Previous.string(), "--delta-cache", Cache.string()});
        // The patches are made after the start: wait until both are offered.
        const int64_t s = server->Login("nobody", "");
        std::string listed;
        for (const char* f : {"big.bpl", "docs\\sub\\deep.dll"}) {
            std::string rel = f;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            const std::string bytes = ReadFile(Prog / rel);
            listed += "<FILE NAME=\"" + std::string(f) + "\" SIZE=\"" +
                      std::to_string(bytes.size()) + "\" CRC=\"" +
                      std::to_string(UpdateCRC32(0, bytes)) + "\"/>";
        }
        for (int i = 0; i < 600; ++i) {
            const std::string answer = server->Task(
                s, "<CLIENTUPDATE action=\"compare_files\" delta=\"zstd\"><FILE>" + listed +
                       "</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE>"
                       "</CLIENTUPDATE>");
            size_t offers = 0;
            for (size_t at = 0; (at = answer.find("patch_name", at)) != std::string::npos; ++at)
                ++offers;
            if (offers == 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        PointClientAt(server->Url,
                      GetParam() == EDeltaRoad::SystemHTTP ? "HttpLib=WINHTTP\r\n" : "");
        return server;
    }

    fs::path Previous = FEnv.Dir() / "previous";
    fs::path Cache = FEnv.Dir() / "patches";
};

TEST_P(DeltaUpdate, RebuiltLibrariesTravelAsPatches) {
    auto server = StartWithPatches();
    ASSERT_EQ(RunUpdater(), 0) << ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    const std::string log = Log();
    EXPECT_NE(log.find("bytes of files"), std::string::npos) << log;
    EXPECT_EQ(log.find("not used"), std::string::npos) << log;
    const size_t at = log.find("Patches: ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(std::stoll(log.substr(at + 9)), 60000) << "patches, not whole files";
}

// A patch damaged in the server's cache, one gone from it, and a program
// file that is not what the server took it for: each file comes whole.
TEST_P(DeltaUpdate, AnythingWrongWithAPatchFetchesTheFileWhole) {
    auto server = StartWithPatches();
    std::vector<fs::path> patches;
    for (const auto& e : fs::directory_iterator(Cache))
        if (e.path().extension() == ".zst")
            patches.push_back(e.path());
    ASSERT_EQ(patches.size(), 2u);
    std::string damaged = ReadFile(patches[0]);
    damaged[damaged.size() / 2] ^= 0x40;
    Put(patches[0], damaged);
    fs::remove(patches[1]);
    ASSERT_EQ(RunUpdater(), 0) << ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    const std::string log = Log();
    size_t fallbacks = 0;
    for (size_t p = 0; (p = log.find("not used", p)) != std::string::npos; ++p)
        ++fallbacks;
    EXPECT_EQ(fallbacks, 2u) << log;
}

// A patch cut off in an earlier run is fetched on from where it stopped; one
// whose bytes so far are not what the server now offers ends in the file
// fetched whole.
TEST_P(DeltaUpdate, ACutOffPatchGoesOnFromWhereItStopped) {
    auto server = StartWithPatches();
    const auto patchOf = [&](const fs::path& release) {
        const std::string name = FileSha256(Previous / release).Sha256.substr(0, 32) + "-" +
                                 FileSha256(Release / release).Sha256.substr(0, 32) + ".zst";
        return ReadFile(Cache / name);
    };
    const std::string big = patchOf("big.bpl");
    Put(Prog / "big.bpl.~new.~pat.~new", big.substr(0, big.size() / 2));
    std::string wrong = patchOf("docs/sub/deep.dll").substr(0, 100);
    wrong[50] ^= 0x40;
    Put(Prog / "docs/sub/deep.dll.~new.~pat.~new", wrong);
    ASSERT_EQ(RunUpdater(), 0) << ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    const std::string log = Log();
    EXPECT_NE(log.find("Resuming patch download of \\big.bpl at " + std::to_string(big.size() / 2)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Patch for \\big.bpl not used"), std::string::npos) << log;
    EXPECT_NE(log.find("Patch for \\docs\\sub\\deep.dll not used"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Prog / "big.bpl.~new.~pat.~new"));
    EXPECT_FALSE(fs::exists(Prog / "docs/sub/deep.dll.~new.~pat.~new"));
}

INSTANTIATE_TEST_SUITE_P(, DeltaUpdate,
                         ::testing::Values(EDeltaRoad::PooledHTTP, EDeltaRoad::SystemHTTP),
                         [](const auto& info) {
                             return info.param == EDeltaRoad::PooledHTTP ? "PooledHTTP"
                                                                         : "SystemHTTP";
                         });

} // namespace
