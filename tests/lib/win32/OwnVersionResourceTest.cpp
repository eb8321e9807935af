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

// The file version Windows reads in the program's resource ("" when it finds
// none) after checking the product name it reads there.
std::string SystemFileVersion(const std::string& program) {
    const std::wstring file = Widen(program);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !::GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return "";

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLen = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLen))
        return "";
    wchar_t* product = nullptr;
    UINT productLen = 0;
    EXPECT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\041904b0\\ProductName",
                                 reinterpret_cast<void**>(&product), &productLen))
        << program;
    EXPECT_EQ(Narrow(product ? product : L""), "ClientUpdater") << program;
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

TEST(FileVersionInfo, OurProgramsCarryTheSystemsVersionResource) {
    const std::string self = ExecutablePath();
    const std::string version = SystemFileVersion(self);
    ASSERT_NE(version, "") << "no version resource in " << self;
    EXPECT_EQ(version, TFileVersionInfo::GetExeVerStr(true));
    EXPECT_EQ(TFileVersionInfo::GetFileVerStr(self, true), version);

    TFileVersionInfo ours;
    ours.Init("");
    ASSERT_FALSE(ours.IsEmpty());
    EXPECT_EQ(ours.GetStrInfo("ProductName"), "ClientUpdater");
    EXPECT_EQ(ours.GetStrInfo("FileVersion"), version);
}

// updater.exe itself: the version the client's start reads for the
// registry root is the one Windows shows in the file's properties.
TEST(FileVersionInfo, UpdaterExeVersionAsWindowsReadsIt) {
    const std::string version = SystemFileVersion(CU_UPDATER_EXE);
    ASSERT_NE(version, "") << "no version resource in " << CU_UPDATER_EXE;
    EXPECT_EQ(TFileVersionInfo::GetFileVerStr(CU_UPDATER_EXE, true), version);
    EXPECT_EQ(version, TFileVersionInfo::GetExeVerStr(true)) << "one project version";
    TFileVersionInfo updater;
    updater.Init(CU_UPDATER_EXE);
    EXPECT_EQ(updater.GetStrInfo("ProductName"), "ClientUpdater");
}

} // namespace
} // namespace cu
