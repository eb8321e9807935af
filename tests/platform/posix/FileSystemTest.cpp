/*
 * Checks the file system layer against real files on a POSIX system. Each test that touches the
 * disk builds its files in a fresh temporary folder, calls one group of functions and looks at the
 * result on disk, and the folder is removed when the test leaves its scope. The tests also fix how
 * failure is told: some functions return false, others throw.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace cu;
namespace stdfs = std::filesystem;

namespace {

struct TempDir {
    stdfs::path path;
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/cu-fs-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    // Runs on a failed ASSERT too, since that only returns from the test body.
    ~TempDir() { stdfs::remove_all(path); }
    std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

void WriteFile(const std::string& path, const std::string& text) {
    // Lets a test name a nested file without first making its folders.
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FileSystem, KeyResolvesEachPartWithoutCase) {
    TempDir t;
    WriteFile(t / "Reports/Forms/a.frx", "x");
    WriteFile(t / "servintf.dll", "x");
    const std::string root = t.path.string();
    // The key uses backslashes and any case; the result has the spelling found on disk.
    EXPECT_EQ(KeyToNativePath(root, "REPORTS\\forms\\A.FRX"), t / "Reports/Forms/a.frx");
    EXPECT_EQ(KeyToNativePath(root, "\\SERVINTF.DLL"), t / "servintf.dll");
    // Missing parts keep the spelling of the key, for files about to be made.
    EXPECT_EQ(KeyToNativePath(root, "reports\\New\\B.txt"), t / "Reports/New/B.txt");
    // A slash at the end of the root must not be doubled.
    EXPECT_EQ(KeyToNativePath(root + "/", "x"), t / "x");
    // Refused are "." and ".." as parts, also in the middle of a key, and a forward slash, which
    // would be a separator in the native path.
    for (const char* bad : {"..\\etc\\passwd", "a\\..\\..\\b", ".\\a", "a/b"})
        EXPECT_THROW(KeyToNativePath(root, bad), Exception) << bad;
}

TEST(FileSystem, NormalizesNativePaths) {
    EXPECT_EQ(NormalizeNativePath("//srv//share///"), "/srv/share");
    // The root keeps its only slash, although a slash at the end is otherwise dropped.
    EXPECT_EQ(NormalizeNativePath("/"), "/");
    EXPECT_EQ(NormalizeNativePath("rel/dir/"), "rel/dir");
    EXPECT_EQ(NormalizeNativePath(""), "");
}

TEST(FileSystem, RenameNeverReplaces) {
    TempDir t;
    WriteFile(t / "a", "a");
    WriteFile(t / "b", "b");
    // POSIX rename would silently replace the target, so the content of "b" is checked as well as
    // the result.
    EXPECT_FALSE(RenameFile(t / "a", t / "b"));
    EXPECT_EQ(ReadFile(t / "b"), "b");
    EXPECT_TRUE(RenameFile(t / "a", t / "c"));
    EXPECT_FALSE(FileExists(t / "a"));
    EXPECT_EQ(ReadFile(t / "c"), "a");
    EXPECT_FALSE(RenameFile(t / "missing", t / "d"));
}

TEST(FileSystem, CopyKeepsTimeAndChosenMode) {
    TempDir t;
    const std::string big(3 << 20, 'z');
    WriteFile(t / "src", big);
    ::chmod((t / "src").c_str(), 0751);
    // The odd nanoseconds would expose a copy that kept only whole seconds or microseconds.
    const int64_t when = 1600000000LL * 1000000000 + 123456789;
    ASSERT_TRUE(SetFileTimeNs(t / "src", when));
    WriteFile(t / "dst", "older and longer content that must go entirely");

    CopyFileKeepTime(t / "src", t / "dst");
    TFileStat st;
    ASSERT_TRUE(GetFileStat(t / "dst", st));
    EXPECT_EQ(st.MTimeNs, when);
    EXPECT_EQ(st.Mode, 0751u);
    EXPECT_EQ(ReadFile(t / "dst"), big);

    // The optional third argument overrides the source's mode, here 0640 in place of 0751.
    CopyFileKeepTime(t / "src", t / "dst2", 0640);
    ASSERT_TRUE(GetFileStat(t / "dst2", st));
    EXPECT_EQ(st.Mode, 0640u);
    EXPECT_THROW(CopyFileKeepTime(t / "missing", t / "dst3"), EOSError);
}

TEST(FileSystem, ListsFoldersAndFiles) {
    TempDir t;
    WriteFile(t / "f.txt", "12345");
    stdfs::create_directories(t / "Sub");
    stdfs::create_symlink("nowhere", t / "dangling");
    // Neither the dangling link nor the pipe is listed, which leaves two entries of the four made.
    ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);
    auto entries = ListFolder(t.path.string());
    ASSERT_EQ(entries.size(), 2u);
    // A folder is read in no fixed order, so the entries are sorted; capital "S" comes before
    // small "f" in byte order.
    std::sort(entries.begin(), entries.end(),
              [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
    EXPECT_EQ(entries[0].Name, "Sub");
    EXPECT_TRUE(entries[0].Stat.IsDir);
    EXPECT_EQ(entries[1].Name, "f.txt");
    EXPECT_EQ(entries[1].Stat.Size, 5);
    EXPECT_THROW(ListFolder(t / "none"), EOSError);

    ForceDirectories(t / "x/y/z");
    EXPECT_TRUE(DirectoryExists(t / "x/y/z"));
    // A file stands where a folder is needed, so this must throw.
    EXPECT_THROW(ForceDirectories(t / "f.txt/q"), EOSError);
    FlushFolder(t / "x");
    SyncFileSystem(t.path.string());
}

TEST(FileSystem, ReadOnlyIsClearedAndDeleted) {
    TempDir t;
    WriteFile(t / "ro", "x");
    ::chmod((t / "ro").c_str(), 0444);
    EXPECT_TRUE(ClearReadOnly(t / "ro"));
    TFileStat st;
    ASSERT_TRUE(GetFileStat(t / "ro", st));
    // From 0444 only the owner's write bit is added; group and others stay read-only.
    EXPECT_EQ(st.Mode, 0644u);
    EXPECT_TRUE(DeleteFile(t / "ro"));
    // A missing file gives false, not an exception.
    EXPECT_FALSE(ClearReadOnly(t / "ro"));
    EXPECT_FALSE(DeleteFile(t / "ro"));
}

TEST(FileSystem, DateTimeRoundTrip) {
    // 2020-09-13 12:26:40 UTC; whole milliseconds survive the round trip.
    const int64_t ns = 1600000000LL * 1000000000 + 250000000;
    const TDateTime dt = FileTimeToDateTime(ns);
    // TDateTime counts days in a double, whose steps near 44087 are about 0.6 microseconds, hence
    // the tolerance of 1000 ns.
    EXPECT_NEAR(DateTimeToFileTime(dt), ns, 1000);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // TZ is fixed because the value is in local time. 1600000000 / 86400 is 18518.5185 days, and
    // 1970-01-01 is day 25569, which gives 44087.5185.
    EXPECT_NEAR(FileTimeToDateTime(ns), 44087.5185, 1e-4);
    ::unsetenv("TZ");
    ::tzset();
}
