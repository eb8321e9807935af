// A program file made from the workstation's own older version and a patch:
// the made file is exactly the new version, and every way a patch can be
// wrong is refused with its reason, never written as a program file.
#include "updater/PatchedCopy.h"
#include "TestEnv.h"
#include "lib/Checksums.h"
#include "lib/ZstdPatch.h"
#include "platform/Exception.h"
#include "support/RebuiltLibrary.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cu;
using namespace cu::test;

namespace {

std::string PatchOf(const std::string& old, const std::string& current) {
    std::string patch;
    EXPECT_TRUE(MakeZstdPatch(old, current, [&](std::string_view piece) { patch += piece; }));
    return patch;
}

struct TPatchCase {
    const char* Name;
    // Changes what the test hands over: the old file, the patch, the
    // announced patch size, the new file's size and CRC.
    std::function<void(std::string&, std::string&, int64_t&, int64_t&, uint32_t&)> Spoil;
    const char* Reason; // in the message; nothing: the copy is made
};

TEST(PatchedCopy, MakesTheNewVersionOrRefusesWithTheReason) {
    const std::string old = RandomBytes(300000, 4);
    const std::string current = Rebuilt(old);
    const TPatchCase cases[] = {
        {"good", [](auto&...) {}, nullptr},
        {"damaged patch",
         [](std::string&, std::string& p, int64_t&, int64_t&, uint32_t&) {
             p[p.size() / 2] = static_cast<char>(p[p.size() / 2] ^ 0x40);
         },
         "the patch"},
        {"cut-off patch",
         [](std::string&, std::string& p, int64_t& limit, int64_t&, uint32_t&) {
             p.resize(p.size() / 2);
             limit = int64_t(p.size());
         },
         "the patch"},
        {"patch longer than announced",
         [](std::string&, std::string&, int64_t& limit, int64_t&, uint32_t&) { --limit; },
         "the server announced"},
        {"another size announced",
         [](std::string&, std::string&, int64_t&, int64_t& size, uint32_t&) { ++size; },
         "the server announced"},
        {"program file changed meanwhile",
         [](std::string& o, std::string&, int64_t&, int64_t&, uint32_t&) { o[100] ^= 1; },
         "the patch"},
        {"another CRC announced",
         [](std::string&, std::string&, int64_t&, int64_t&, uint32_t& crc) { crc ^= 1; }, "CRC"},
    };
    for (const TPatchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        std::string from = old, patch = PatchOf(old, current);
        int64_t limit = int64_t(patch.size()), size = int64_t(current.size());
        uint32_t crc = UpdateCRC32(0, current);
        c.Spoil(from, patch, limit, size, crc);
        dir.Write("lib.dll.~del", from);
        dir.Write("lib.dll.~new.~pat.~new", patch);
        const auto make = [&] {
            MakePatchedCopy(dir / "lib.dll.~del", dir / "lib.dll.~new.~pat.~new", limit,
                            dir / "lib.dll.~new", size, crc);
        };
        if (!c.Reason) {
            make();
            EXPECT_EQ(ReadFile(dir.Path() / "lib.dll.~new"), current);
            continue;
        }
        try {
            make();
            ADD_FAILURE() << "made a copy";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
    }
}

// Where the fetch of a patch goes on: after what an interrupted run left,
// but never past the patch, and with its last byte asked again when whole.
TEST(PatchedCopy, APatchGoesOnWithinItsAnnouncedSize) {
    TempDir dir;
    const std::string patch = dir / "p.~pat.~new";
    EXPECT_EQ(PatchResumePoint(patch, 1000), 0) << "nothing there";
    const std::pair<size_t, int64_t> cases[] = {{0, 0}, {400, 400}, {1000, 999}, {1001, 0}};
    for (const auto& [left, from] : cases) {
        dir.Write("p.~pat.~new", std::string(left, 'x'));
        EXPECT_EQ(PatchResumePoint(patch, 1000), from) << left << " bytes left";
    }
}

} // namespace
