/*
 * Checks which folders the environment variables select, and that private temporary folders are
 * new and open to their owner only.
 */
#include "platform/UserFolders.h"
#include "TestEnv.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace cu;

TEST(UserFolders, XdgSettingsAndTheirDefaults) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", dir.Path().string());
    {
        test::ScopedEnv data("XDG_DATA_HOME", dir / "d");
        test::ScopedEnv tmp("TMPDIR", dir / "t");
        EXPECT_EQ(UserDataDir(), dir.Path() / "d");
        EXPECT_EQ(TempDir(), dir.Path() / "t");
    }
    // Relative settings count as unset.
    test::ScopedEnv data("XDG_DATA_HOME", "relative/dir");
    // An empty variable counts as unset too, so /tmp is used.
    test::ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(UserDataDir(), dir.Path() / ".local" / "share");
    EXPECT_EQ(TempDir(), "/tmp");
}

TEST(UserFolders, NoHomeIsAnError) {
    // With neither variable set there is nothing to build the default from, so the call throws.
    test::ScopedEnv home("HOME", "");
    test::ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_THROW(UserDataDir(), Exception);
}

TEST(UserFolders, PrivateTempFoldersAreNewAndClosed) {
    test::TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir.Path().string());
    // The same prefix twice must still give two folders.
    const auto a = CreatePrivateTempDir("x-"), b = CreatePrivateTempDir("x-");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir.Path());
    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
