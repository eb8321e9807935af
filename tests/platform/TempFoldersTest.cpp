#include "platform/FileSystem.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace cu {
namespace {

// Folders left in the temporary folder by earlier runs are found by their
// prefix; a file of the same prefix is not one of them.
TEST(TempFolders, OwnFoldersAreListedByPrefix) {
    const std::string prefix = "cu-own-" + std::to_string(std::random_device()()) + "-";
    const std::filesystem::path a = CreatePrivateTempDir(prefix);
    const std::filesystem::path b = CreatePrivateTempDir(prefix);
    const std::filesystem::path file = TempDir() / (prefix + "file");
    std::ofstream(file) << "not a folder";

    auto found = ListOwnTempDirs(prefix);
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(ListOwnTempDirs(prefix + "none").empty());

    std::filesystem::remove(file);
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    EXPECT_TRUE(ListOwnTempDirs(prefix).empty());
}

TEST(TempFolders, DiskSpaceOfTheTemporaryFolder) {
    int64_t freeBytes = -1, total = -1;
    ASSERT_TRUE(GetDiskSpace(TempDir().string(), freeBytes, total));
    EXPECT_GT(total, 0);
    EXPECT_GE(freeBytes, 0);
    EXPECT_LE(freeBytes, total);
    EXPECT_FALSE(
        GetDiskSpace((TempDir() / "cu-no-such-folder" / "below").string(), freeBytes, total));
}

} // namespace
} // namespace cu
