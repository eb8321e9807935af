// Our ELF programs carry the version block in a section of their own.
#include "lib/FileVersionInfo.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

TEST(FileVersionInfo, OurOwnBinariesCarryTheBlock) {
    TFileVersionInfo self;
    self.Init("");
    ASSERT_FALSE(self.IsEmpty());
    EXPECT_EQ(self.GetStrInfo("ProductName"), "ClientUpdater");
    EXPECT_EQ(self.GetStrInfo("FileVersion"), TFileVersionInfo::GetExeVerStr(true));
    EXPECT_EQ(TFileVersionInfo::GetExeVerStr(true).rfind(TFileVersionInfo::GetExeVerStr(false), 0),
              0u);
    EXPECT_EQ(TFileVersionInfo::GetFileVerStr(CU_UPDATER_EXE, true),
              TFileVersionInfo::GetExeVerStr(true));
}

} // namespace
} // namespace cu
