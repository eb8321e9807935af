// Our Windows programs carry a real version resource: Windows' own version
// API reads in it what our reader reads.
#include "lib/FileVersionInfo.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>
// after windows.h, whose types it uses
#include <winver.h>

#include <string>
#include <vector>

namespace cu {
namespace {

TEST(FileVersionInfo, OurProgramsCarryTheSystemsVersionResource) {
    const std::string self = ExecutablePath();
    const std::wstring file = Widen(self);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << self;
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(file.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLen = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLen));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, TFileVersionInfo::GetExeVerStr(true));
    EXPECT_EQ(TFileVersionInfo::GetFileVerStr(self, true), version);

    wchar_t* product = nullptr;
    UINT productLen = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\041904b0\\ProductName",
                                 reinterpret_cast<void**>(&product), &productLen));
    EXPECT_EQ(Narrow(product), "ClientUpdater");

    TFileVersionInfo ours;
    ours.Init("");
    ASSERT_FALSE(ours.IsEmpty());
    EXPECT_EQ(ours.GetStrInfo("ProductName"), "ClientUpdater");
    EXPECT_EQ(ours.GetStrInfo("FileVersion"), version);
}

} // namespace
} // namespace cu
