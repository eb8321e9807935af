/*
 * Compares the user's data, runtime and temp directories with the process's environment variables,
 * and checks that two private temp folders made with one prefix differ.
 */
#include "platform/UserFolders.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

using namespace cu;

namespace {

std::filesystem::path EnvPath(const wchar_t* name) {
    // An environment value has at most 32767 characters, so n is the text's length; an unset
    // variable gives 0 and an empty path.
    wchar_t buf[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
    return std::filesystem::path(std::wstring(buf, n));
}

} // namespace

// The shell's known folders are where the system's own settings put them.
TEST(UserFoldersWin, KnownFoldersOfTheUser) {
    EXPECT_EQ(UserDataDir(), EnvPath(L"APPDATA"));
    EXPECT_EQ(UserRuntimeDir(), EnvPath(L"LOCALAPPDATA"));
    // Both sides are made canonical because TEMP may spell the same directory differently, for
    // instance with short 8.3 names.
    EXPECT_EQ(std::filesystem::weakly_canonical(TempDir()),
              std::filesystem::weakly_canonical(EnvPath(L"TEMP")));
}

TEST(UserFoldersWin, PrivateTempFoldersAreNew) {
    const auto a = CreatePrivateTempDir("x-"), b = CreatePrivateTempDir("x-");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), TempDir());
    EXPECT_TRUE(std::filesystem::is_directory(a));
    std::filesystem::remove(a);
    std::filesystem::remove(b);
}
