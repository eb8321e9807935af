/*
 * Runs the file operations against real folders on Windows, and the path functions on plain
 * strings. The fixture gives each test a fresh private root and removes it afterwards; its helpers
 * write and read files through the long-path form, so they also work at depths the classic limit
 * forbids. The results are checked by reading contents, times and modes back. The path tests need
 * no folder and stand outside the fixture.
 */
#include "platform/FileSystem.h"
#include "platform/UserFolders.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace cu;

namespace {

class FileSystemWin : public ::testing::Test {
protected:
    void SetUp() override { Root = Narrow(CreatePrivateTempDir("cu-fs-").wstring()); }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw, so a leftover that cannot be removed does not
        // fail the test.
        std::filesystem::remove_all(win::LongPath(Root), ec);
    }
    std::string operator/(const std::string& rel) const { return JoinPath(Root, rel); }

    static void Write(const std::string& path, const std::string& text) {
        // Opening a stream creates no folders, so the parents are made first. The temporary stream
        // closes at the end of its statement, leaving the file complete and free for the next
        // call.
        ForceDirectories(ExtractFileDir(path));
        std::ofstream(std::filesystem::path(win::LongPath(path)), std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(std::filesystem::path(win::LongPath(path)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Root;
};

} // namespace

TEST_F(FileSystemWin, RenameNeverReplaces) {
    Write(*this / "a", "a");
    Write(*this / "b", "b");
    // An existing target makes the rename fail and keeps its own content; a caller that wants to
    // replace a file has to move the old one away first.
    EXPECT_FALSE(RenameFile(*this / "a", *this / "b"));
    EXPECT_EQ(Read(*this / "b"), "b");
    EXPECT_TRUE(RenameFile(*this / "a", *this / "c"));
    EXPECT_FALSE(FileExists(*this / "a"));
    EXPECT_EQ(Read(*this / "c"), "a");
    EXPECT_FALSE(RenameFile(*this / "missing", *this / "d"));
}

// Program folders nest deep: paths beyond the classic 260 characters work in
// every operation.
TEST_F(FileSystemWin, LongPathsWork) {
    std::string dir = Root;
    while (dir.size() < 400)
        dir = JoinPath(dir, "Папка с длинным именем");
    const std::string file = JoinPath(dir, "file.txt");
    Write(file, "12345");
    EXPECT_TRUE(DirectoryExists(dir));
    TFileStat st;
    ASSERT_TRUE(GetFileStat(file, st));
    EXPECT_EQ(st.Size, 5);
    const auto entries = ListFolder(dir);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "file.txt");
    CopyFileKeepTime(file, file + ".~new");
    // This is the order for replacing a file when renames never overwrite: copy beside it, move
    // the old one aside, move the new one in, flush, then delete the old.
    EXPECT_TRUE(RenameFile(file, file + ".~del"));
    EXPECT_TRUE(RenameFile(file + ".~new", file));
    FlushFile(file);
    EXPECT_TRUE(DeleteFile(file + ".~del"));
    EXPECT_EQ(Read(file), "12345");
}

TEST_F(FileSystemWin, ReadOnlyAttributeIsTheMode) {
    Write(*this / "ro", "x");
    // A mode without write bits sets the read-only attribute. Read back, the attribute shows as
    // 0444 and its absence as 0644.
    ASSERT_TRUE(SetFileMode(*this / "ro", 0444));
    EXPECT_NE(::GetFileAttributesW(win::LongPath(*this / "ro").c_str()) & FILE_ATTRIBUTE_READONLY,
              0u);
    TFileStat st;
    ASSERT_TRUE(GetFileStat(*this / "ro", st));
    EXPECT_EQ(st.Mode, 0444u);
    // A copy keeps it, unless a mode is given.
    CopyFileKeepTime(*this / "ro", *this / "copy");
    ASSERT_TRUE(GetFileStat(*this / "copy", st));
    EXPECT_EQ(st.Mode, 0444u);
    CopyFileKeepTime(*this / "ro", *this / "copy2", 0644);
    ASSERT_TRUE(GetFileStat(*this / "copy2", st));
    EXPECT_EQ(st.Mode, 0644u);
    // The system refuses to delete a read-only file until it is cleared.
    EXPECT_FALSE(DeleteFile(*this / "ro"));
    EXPECT_TRUE(ClearReadOnly(*this / "ro"));
    ASSERT_TRUE(GetFileStat(*this / "ro", st));
    EXPECT_EQ(st.Mode, 0644u);
    EXPECT_TRUE(DeleteFile(*this / "ro"));
    // The file is gone by now, and a missing file reports false.
    EXPECT_FALSE(ClearReadOnly(*this / "ro"));
}

TEST_F(FileSystemWin, CopyKeepsLastWriteTime) {
    const std::string big(3 << 20, 'z');
    Write(*this / "src", big);
    // File times on Windows count in 100 ns units, so a value with finer digits could not come
    // back equal.
    const int64_t when = 1600000000LL * 1000000000 + 123456700; // whole 100 ns steps
    ASSERT_TRUE(SetFileTimeNs(*this / "src", when));
    Write(*this / "dst", "older and longer content that must go entirely");
    CopyFileKeepTime(*this / "src", *this / "dst");
    TFileStat st;
    ASSERT_TRUE(GetFileStat(*this / "dst", st));
    EXPECT_EQ(st.MTimeNs, when);
    EXPECT_EQ(Read(*this / "dst"), big);
    EXPECT_THROW(CopyFileKeepTime(*this / "missing", *this / "dst3"), EOSError);
}

TEST_F(FileSystemWin, ListsFoldersAndFilesAndFlushes) {
    Write(*this / "f.txt", "12345");
    ForceDirectories(*this / "Sub");
    auto entries = ListFolder(Root);
    ASSERT_EQ(entries.size(), 2u);
    // The order of a listing is not relied on. Comparing bytes puts "Sub" before "f.txt", as
    // capitals sort before small letters.
    std::sort(entries.begin(), entries.end(),
              [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
    EXPECT_EQ(entries[0].Name, "Sub");
    EXPECT_TRUE(entries[0].Stat.IsDir);
    EXPECT_EQ(entries[1].Name, "f.txt");
    EXPECT_EQ(entries[1].Stat.Size, 5);
    EXPECT_THROW(ListFolder(*this / "none"), EOSError);
    EXPECT_TRUE(ListFolder(*this / "Sub").empty());
    // A folder written with its closing separator is the same folder.
    for (const char* end : {"\\", "/"})
        EXPECT_EQ(ListFolder(Root + end).size(), 2u) << end;

    ForceDirectories(*this / "x/y\\z");
    EXPECT_TRUE(DirectoryExists(*this / "x\\y\\z"));
    // "f.txt" is a file, so no folder can be made beneath it.
    EXPECT_THROW(ForceDirectories(*this / "f.txt\\q"), EOSError);
    FlushFolder(*this / "x");
    EXPECT_THROW(FlushFolder(*this / "none"), EOSError);
    SyncFileSystem(Root);
    EXPECT_EQ(FileSystemId(*this / "f.txt"), FileSystemId(Root));
    EXPECT_EQ(FileSystemId(*this / "none"), -1);
}

TEST_F(FileSystemWin, KeysBecomePathsUnderTheRoot) {
    EXPECT_EQ(KeyToNativePath(Root, "Reports\\Forms\\A.FRX"), *this / "Reports\\Forms\\A.FRX");
    // Neither the root's closing separator nor the key's leading one is doubled in the result.
    EXPECT_EQ(KeyToNativePath(Root + "\\", "\\SERVINTF.DLL"), *this / "SERVINTF.DLL");
    // Refused are steps to the same or a parent folder, forward slashes, drives and stream names.
    // ".. " is among them because Windows drops trailing spaces, which would turn it into "..".
    for (const char* bad : {"..\\x", "a\\..\\..\\b", ".\\a", "a/b", "C:\\x", "a\\b:stream", ".. "})
        EXPECT_THROW(KeyToNativePath(Root, bad), Exception) << bad;
}

TEST(FileSystemWinPaths, DrivesAndShares) {
    // Each row gives a path, its normal form, its folder and its name. The folder is cut from the
    // text as written, so "C:/a//b/" gives "C:/a//b". A drive or share root keeps its separator,
    // since "C:" alone means the current folder on that drive.
    const struct {
        const char *path, *normal, *dir, *name;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\b.txt", "C:\\a", "b.txt"},
        {"C:/a//b/", "C:\\a\\b", "C:/a//b", ""},
        {"C:\\x", "C:\\x", "C:\\", "x"},
        {"C:\\", "C:\\", "C:\\", ""},
        {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\dir\\f", "\\\\srv\\share\\dir", "f"},
        {"\\\\srv\\share\\f", "\\\\srv\\share\\f", "\\\\srv\\share\\", "f"},
        {"rel\\dir\\", "rel\\dir", "rel\\dir", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeNativePath(c.path), c.normal) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(JoinPath("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(JoinPath("C:\\a\\", "b"), "C:\\a\\b");
    // No separator is added after a bare drive: "C:b" is relative to the drive's current folder,
    // while "C:\b" would be another place.
    EXPECT_EQ(JoinPath("C:", "b"), "C:b");
    EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST(FileSystemWinPaths, DateTimeFollowsTheLocalZone) {
    const int64_t ns = 1600000000LL * 1000000000 + 250000000;
    const TDateTime dt = FileTimeToDateTime(ns);
    // Near 44087 days a double moves in steps of about 630 ns, so the round trip is allowed 1000
    // ns of error.
    EXPECT_NEAR(DateTimeToFileTime(dt), ns, 1000);
    // 2020-09-13 12:26:40 UTC, moved by the zone's offset then (within a day).
    EXPECT_NEAR(dt, 44087.5185, 1.0);
}
