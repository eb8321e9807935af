// Files replaced whole: a reader meets the old bytes or the new ones, and a
// write that stops half-way leaves the old file and no temporary beside it.
#include "platform/Exception.h"
#include "platform/OpenFile.h"
#include "platform/PathText.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace cu {
namespace {

namespace fs = std::filesystem;

TEST(WholeFile, APieceWiseReplacementTakesEffectOnlyWhenCommitted) {
    const fs::path dir = CreatePrivateTempDir("cu-whole-");
    const std::string file = (dir / "patch.zst").string();
    WriteFileReplacing(file, "old bytes");
    {
        TReplacingFile out(file);
        out.Append("new ");
        out.Append("bytes that never finish");
    }
    EXPECT_EQ(ReadFileUpTo(file, 100), "old bytes");
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    {
        TReplacingFile out(file);
        out.Append("new ");
        out.Append("bytes");
        EXPECT_EQ(ReadFileUpTo(file, 100), "old bytes") << "replaced before the commit";
        out.Commit();
    }
    EXPECT_EQ(ReadFileUpTo(file, 100), "new bytes");
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    EXPECT_THROW(ReadFileUpTo(file, 8), Exception) << "over its limit";
    fs::remove_all(dir);
}

} // namespace
} // namespace cu
