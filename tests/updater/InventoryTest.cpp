/*
 * Checks how file masks become a sorted list of relative keys, which masks and roots are refused,
 * and when two files count as equal. Every test builds real files in a temporary folder and reads
 * them back through TFilesList or TFileInfo. The equality test also follows UseCRCCompare, a
 * global that each CompareFilesEquals call may change and that Equals obeys.
 */
#include "ShareTestFiles.h"
#include "updater/FileInventory.h"

#include <gtest/gtest.h>

using namespace cu;
using namespace cu::sharetest;

namespace {

// Joins the keys in list order, so one comparison covers order, spelling and duplicates.
std::string Keys(const TFilesList& list) {
    std::string out;
    for (const auto& e : list)
        out += (out.empty() ? "" : "|") + e.Key;
    return out;
}

} // namespace

TEST(Inventory, MasksAndKeys) {
    TempDir t;
    // Each file holds its own relative name, which is why Help/x.htm has size 10 below. Reports is
    // a file and REPORTS a folder, so the file system must tell case apart.
    for (const char* f :
         {"MainController.exe", "servintf.dll", "a.DLL", "README", "Help/x.htm", "Help/Sub/y.htm",
          "Reports", "REPORTS/f.frx", "REPORTS/g.txt", "Справка.TXT", "b1.bpl", "d1.bpl"})
        WriteFile(t / f, f);
    struct Case {
        std::vector<std::string> masks;
        const char* keys;
    } cases[] = {
        {{"*.*"}, "a.DLL|b1.bpl|d1.bpl|MainController.exe|README|Reports|servintf.dll|Справка.TXT"},
        {{"help\\*.*"}, "Help\\x.htm"},
        {{"HELP\\*\\*.HTM"}, "Help\\Sub\\y.htm|Help\\x.htm"},
        {{"*.dll", "SERVINTF.DLL"}, "a.DLL|servintf.dll|servintf.dll"},
        // Each part is tried as a folder and as a file pattern.
        {{"Reports\\*.frx"}, "Reports|REPORTS\\f.frx"},
        {{"справка.txt", "", "[a-c]1.BPL"}, "b1.bpl|Справка.TXT"},
        {{"Help//x.htm\\"}, "Help\\x.htm"},
        {{"nothing.*"}, ""},
    };
    for (const auto& c : cases) {
        TFilesList list;
        // The result must be true exactly when some key is expected.
        EXPECT_EQ(list.BuildFileList(c.masks, t.str()), *c.keys != 0) << c.keys;
        EXPECT_EQ(Keys(list), c.keys);
    }
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({"*.*", "help\\*.*"}, t.str()));
    const int i = list.IndexOf("HELP\\X.HTM");
    ASSERT_GE(i, 0);
    EXPECT_EQ(list.GetData(i)->Path(), t / "Help");
    EXPECT_EQ(list.GetData(i)->FullPath(), t / "Help/x.htm");
    EXPECT_EQ(list.GetData(i)->Size(), 10);
    // Neither mask reaches into Help\Sub, so the file there is not listed.
    EXPECT_EQ(list.IndexOf("help\\sub\\y.htm"), -1);
}

TEST(Inventory, RefusesBadMasksAndMissingRoot) {
    TempDir t;
    WriteFile(t / "Help/x.htm", "x");
    for (const char* bad : {"\\x.htm", "/Help/x.htm", "Help\\a|b", "a<b"}) {
        TFilesList list;
        try {
            list.BuildFileList({bad}, t.str());
            ADD_FAILURE() << bad;
        } catch (const EArgumentException& e) {
            EXPECT_EQ(e.Message, "Invalid characters in search pattern");
        }
    }
    // Starts out set, so the null after the failed call shows that the old list was dropped.
    std::unique_ptr<TFilesList> out = std::make_unique<TFilesList>();
    EXPECT_FALSE(TFilesList::BuildFileList({"*.*"}, t / "missing", out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(TFilesList::BuildFileList({"*.exe"}, t.str(), out));
    EXPECT_TRUE(TFilesList::BuildFileList({"help\\*"}, t.str(), out));
    EXPECT_EQ(out->Count(), 1);
}

TEST(Inventory, EqualityBySizeAndTimeThenCrc) {
    TempDir t;
    WriteFile(t / "a", "content-1");
    WriteFile(t / "b", "content-2");
    WriteFile(t / "c", "content-2", 1700000000);
    WriteFile(t / "e1", "", 1);
    WriteFile(t / "e2", "", 2);

    // Both files have 9 bytes and differ only in the last one, so size and time cannot tell them
    // apart but the checksum can.
    EXPECT_TRUE(TFileInfo::CompareFilesEquals(t / "a", t / "b", false));
    EXPECT_FALSE(UseCRCCompare);
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(t / "a", t / "b", true));
    // The flag stays in force for every later comparison.
    EXPECT_TRUE(UseCRCCompare);
    TFileInfo a(t / "a"), b(t / "b");
    // Equals takes no flag of its own: it follows the last CompareFilesEquals call, so the same
    // pair is equal again further down.
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_TRUE(a.Equals(&a));
    EXPECT_FALSE(a.Equals(nullptr));
    EXPECT_EQ(a.CRC32(), 0x693181E3u);
    EXPECT_TRUE(TFileInfo::CompareFilesEquals(t / "b", t / "b", false));
    EXPECT_FALSE(UseCRCCompare);
    EXPECT_TRUE(a.Equals(&b));

    // Same bytes but another time, which is enough to differ without checksums.
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(t / "b", t / "c", false));
    EXPECT_TRUE(TFileInfo::CompareFilesEquals(t / "e1", t / "e2", true));
    EXPECT_FALSE(TFileInfo::CompareFilesEquals(t / "a", t / "missing", false));
    EXPECT_FALSE(TFileInfo::CompareFilesEquals("", t / "a", false));
    UseCRCCompare = false;

    // A file of zero length gives blank details, even though it exists and its time was set.
    TFileInfo empty(t / "e1");
    EXPECT_EQ(empty.FileName(), "");
    EXPECT_EQ(empty.Path(), "");
    EXPECT_EQ(empty.FileTime(), 0);
    TFileInfo whole(t / "c");
    EXPECT_EQ(whole.FileName(), "c");
    EXPECT_EQ(whole.Path(), t.str());
    EXPECT_EQ(whole.Size(), 9);
    // The time is passed in nanoseconds: seconds times 1000000000, in 64 bits because the product
    // would overflow 32.
    EXPECT_EQ(whole.FileTime(), FileTimeToDateTime(1700000000LL * 1000000000));
}
