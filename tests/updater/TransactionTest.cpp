/*
 * Tests the file transaction of an update on real files in temporary folders. A new version is
 * staged under ".~new" and an old one is set aside under ".~del", each recorded in one global
 * transaction object. Commit first renames the staged files into place and then deletes the ones
 * set aside; rollback undoes the renames. The last test covers what an interrupted run leaves on
 * disk, where no transaction object exists and the file names alone tell what to do.
 */
#include "ShareTestFiles.h"
#include "nserver/ServerException.h"
#include "updater/UpdateTransaction.h"

#include <gtest/gtest.h>

#include <map>

using namespace cu;
using namespace cu::sharetest;

namespace {

// The transaction object is global, so each test gets a new one and frees it at the end.
struct Transaction : ::testing::Test {
    TempDir t;
    TempDir logs;
    LogToFolder log{logs.str()};
    void SetUp() override { TUpdaterTransaction::GlobalInitInstance(); }
    void TearDown() override { TUpdaterTransaction::GlobalFreeInstance(); }

    // Old file set aside and its new version staged, as an engine does.
    void Replace(const std::string& name, const std::string& text) {
        // The rename comes before the record, so that a file which could not be set aside is never
        // listed for deletion. The ASSERT ends this helper only.
        ASSERT_TRUE(RenameFile(t / name, t / name + ".~del"));
        TUpdaterTransaction::GlobalAddChange(t / name + ".~del", actDelete);
        Stage(name, text);
    }
    void Stage(const std::string& name, const std::string& text) {
        WriteFile(t / name + ".~new", text);
        TUpdaterTransaction::GlobalAddChange(t / name + ".~new", actCopy);
    }
    void Remove(const std::string& name) {
        ASSERT_TRUE(RenameFile(t / name, t / name + ".~del"));
        TUpdaterTransaction::GlobalAddChange(t / name + ".~del", actDelete);
    }
    // The map sorts by name, so the text does not depend on the order in which the folder is read.
    // Comparing the whole folder also catches files that should not be there.
    std::string Files() {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(t.path))
            files[e.path().filename().string()] = ReadFile(e.path().string());
        std::string out;
        for (const auto& [name, text] : files)
            out += name + "=" + text + ";";
        return out;
    }
};

} // namespace

TEST_F(Transaction, RecordsOncePerNameWhateverTheCase) {
    TUpdaterTransaction::GlobalAddChange(t / "A.txt.~new", actCopy);
    // The name matches the first one apart from letter case. The first record wins as a whole, in
    // its spelling as well as in its action.
    TUpdaterTransaction::GlobalAddChange(t / "a.TXT.~NEW", actDelete);
    const auto& changes = TUpdaterTransaction::Instance()->Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.begin()->first, t / "A.txt.~new");
    EXPECT_EQ(changes.begin()->second, actCopy);
    // Freed early to test recording without an instance. TearDown then frees once more, with no
    // instance left.
    TUpdaterTransaction::GlobalFreeInstance();
    TUpdaterTransaction::GlobalAddChange(t / "b.~new", actCopy); // no instance: skipped
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
}

TEST_F(Transaction, CommitPutsNewFilesInPlaceAndDropsOldOnes) {
    WriteFile(t / "r.dll", "old r");
    WriteFile(t / "d.dll", "old d");
    WriteFile(t / "keep.dll", "keep");
    Stage("n.dll", "new n");
    Replace("r.dll", "new r");
    Remove("d.dll");
    TUpdaterTransaction::GlobalCommitChanges();
    EXPECT_EQ(Files(), "keep.dll=keep;n.dll=new n;r.dll=new r;");
}

TEST_F(Transaction, RollbackBeforeCommitRestoresEverything) {
    WriteFile(t / "r.dll", "old r");
    WriteFile(t / "d.dll", "old d");
    Stage("n.dll", "new n");
    Replace("r.dll", "new r");
    Remove("d.dll");
    // Only the set-aside files are renamed back. r.dll and d.dll regain their old content,
    // although d.dll had no new version at all.
    TUpdaterTransaction::GlobalRollbackChanges();
    // Staged copies stay for a later run to reuse.
    EXPECT_EQ(Files(), "d.dll=old d;n.dll.~new=new n;r.dll=old r;r.dll.~new=new r;");
}

TEST_F(Transaction, FailedRenameStopsInSortedOrderAndRollsBack) {
    WriteFile(t / "b.dll", "old b");
    WriteFile(t / "c.dll", "in the way");
    WriteFile(t / "a.dll", "old a");
    // Recorded out of order: the commit walks names in sorted order, so
    // "a" and "b" are in place when "c" fails and "d" is never renamed.
    Stage("d.dll", "new d");
    Stage("c.dll", "new c");
    // The sorted order is 0.dll.~new, a.dll.~del, b.dll.~del, b.dll.~new, c.dll.~new, d.dll.~new.
    // The rename of c.dll fails because a file of that name exists and was not set aside.
    Replace("b.dll", "new b");
    Remove("a.dll");
    Stage("0.dll", "new 0");
    try {
        TUpdaterTransaction::GlobalCommitChanges();
        // ADD_FAILURE does not leave the test, so the state of the folder is still compared below.
        ADD_FAILURE() << "commit must fail";
    } catch (const ENError& e) {
        EXPECT_EQ(e.Msg(), "Не удалось скопировать файл: " + (t / "c.dll"));
        EXPECT_EQ(e.Code(), -1);
    }
    // No deletion ran before the failing rename.
    EXPECT_EQ(Files(), "0.dll=new 0;a.dll.~del=old a;b.dll=new b;b.dll.~del=old b;c.dll=in the "
                       "way;c.dll.~new=new c;d.dll.~new=new d;");
    // Files already in place go back to their ".~new" names. For b.dll that has to happen before
    // the old file returns, since both need the same name.
    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(Files(), "0.dll.~new=new 0;a.dll=old a;b.dll=old b;b.dll.~new=new b;c.dll=in the "
                       "way;c.dll.~new=new c;d.dll.~new=new d;");
}

TEST_F(Transaction, FailedDeletionLeavesTheCommitStanding) {
    WriteFile(t / "r.dll", "old r");
    Replace("r.dll", "new r");
    // A set-aside file that cannot be cleared (it vanished) fails the second
    // pass; every new file stays and the other set-aside files still go.
    TUpdaterTransaction::GlobalAddChange(t / "gone.dll.~del", actDelete);
    // The new files are all in place by the time deletions start, so a failed deletion is not
    // raised to the caller, who might otherwise roll back a finished update.
    EXPECT_NO_THROW(TUpdaterTransaction::GlobalCommitChanges());
    EXPECT_EQ(Files(), "r.dll=new r;");
}

TEST(ForceDeleteFile, ClearsReadOnlyAndRaisesForMissing) {
    TempDir t;
    WriteFile(t / "ro", "x");
    ::chmod((t / "ro").c_str(), 0444);
    ForceDeleteFile(t / "ro");
    EXPECT_FALSE(FileExists(t / "ro"));
    // A missing file is an error here, not a deletion that is already done. The commit test above
    // relies on this for gone.dll.
    EXPECT_THROW(ForceDeleteFile(t / "ro"), EOSError);
}

TEST(Leftovers, InterruptedRunIsSetRight) {
    TempDir t;
    TempDir logs;
    LogToFolder log{logs.str()};
    WriteFile(t / "lost.dll.~del", "old lost"); // set aside, never replaced
    WriteFile(t / "done.dll", "new done");      // committed, deletion pending
    WriteFile(t / "done.dll.~del", "old done");
    WriteFile(t / "Sub/README.~del", "old readme"); // a name without a dot
    WriteFile(t / "half.dll.~new", "partial");
    WriteFile(t / "other.txt.~del", "outside the masks");
    WriteFile(t / "Sub/program.dll", "a program file");
    // "Sub\\*\\*.dll" tries its middle part as a file pattern too.
    const std::vector<std::string> masks{"*.dll", "Sub\\*.*", "Sub\\*\\*.dll"};
    const TLeftovers found = FindLeftoverFiles(masks, t.str());
    EXPECT_EQ(found.SetAside.size(), 3u);
    EXPECT_EQ(found.Staged, std::vector<std::string>{t / "half.dll.~new"});
    // All three count as handled, but in two ways. lost.dll and README have no current file, so
    // the old one is renamed back; done.dll has its new version, so the old one is deleted.
    EXPECT_EQ(RecoverSetAsideFiles(found.SetAside), 3);
    EXPECT_EQ(ReadFile(t / "lost.dll"), "old lost");
    EXPECT_EQ(ReadFile(t / "Sub/README"), "old readme");
    EXPECT_FALSE(FileExists(t / "done.dll.~del"));
    EXPECT_TRUE(FileExists(t / "half.dll.~new"));
    // Only half.dll.~new is left to remove, hence 1. A staged file may be incomplete, so it is
    // never renamed into place here.
    EXPECT_EQ(RemoveLeftoverFiles(masks, t.str()), 1);
    EXPECT_FALSE(FileExists(t / "half.dll.~new"));
    EXPECT_TRUE(FileExists(t / "other.txt.~del"));
    // The third mask matches this name as well, but without a ".~new" or ".~del" ending a file is
    // no leftover.
    EXPECT_TRUE(FileExists(t / "Sub/program.dll"));
}
