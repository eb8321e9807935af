/*
 * Runs the share update engine against small folders made on the spot and compares the program
 * folder afterwards with what the share holds. The fixture gives each test a share with the
 * library, an empty program folder, a log folder and a progress window that records instead of
 * drawing. A test fills both folders with WriteFile, whose size and time decide what counts as
 * different, builds an engine and calls UpdateFiles. Results are read back through Tree, the
 * recorded steps of the bar and the text of the errors. The progress switch, the window slot and
 * the log folder are globals, so the order of set-up and clean-up matters.
 */
#include "ShareTestFiles.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerException.h"
#include "platform/MainLoop.h"
#include "uiseam/ProgressWindow.h"
#include "uiseam/UiSlot.h"
#include "updater/UpdateFromShare.h"
#include "updater/UpdateRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace cu;
using namespace cu::sharetest;

namespace {

// INI repeats the CLIENT mask "*.dll" in capitals and has an ITEM without a PATH; the test of
// resource paths expects neither to add a mask. EMPTY has no masks at all, which a later test uses
// to get a share refused.
const char* const ResourceXml =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"*.dll\"/><ITEM PATH=\"MAINCONTROLLER.EXE\"/><ITEM PATH=\"Help\\*.*\"/>"
    "</ITEM></RESOURCE>"
    "<resource NAME=\"LOWER\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"*.low\"/></ITEM></resource>"
    "<RESOURCE NAME=\"INI\" REQUIRED=\"0\"><ITEM><ITEM PATH=\"*.ini\"/>"
    "<ITEM PATH=\"*.DLL\"/><ITEM/></ITEM></RESOURCE>"
    "<RESOURCE NAME=\"EMPTY\" REQUIRED=\"0\"><ITEM/></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

// Records what the engine shows in its progress window.
struct ProgressLog {
    // Stays -1 until a form reports a change, so a window that was never used cannot be taken for
    // one with zero steps.
    int max = -1;
    int position = 0;
    std::vector<std::string> statuses;
    std::string caption;
};

// Writes into a log owned by the factory, because the engine owns the form and the tests read the
// record after the update. The factory must therefore outlive the form.
class RecordingForm : public TProgForm {
public:
    explicit RecordingForm(ProgressLog& log) : FLog(log) {}
    void Show() override {}
    void Repaint() override {}

protected:
    // A status is kept only when the position moves, so a new caption or maximum alone adds no
    // entry. The text is read at that moment: a status set after its position would be recorded
    // one step late.
    void Changed() override {
        FLog.max = Max();
        FLog.caption = Caption();
        if (Position() != FLog.position) {
            FLog.position = Position();
            FLog.statuses.push_back(StatusText());
        }
    }

private:
    ProgressLog& FLog;
};

struct RecordingFactory : IProgFormFactory {
    ProgressLog log;
    // Starts a fresh log for each form, so a test that runs several updates sees the steps of the
    // last window only.
    std::unique_ptr<TProgForm> CreateProgForm() override {
        log = ProgressLog{};
        return std::make_unique<RecordingForm>(log);
    }
};

// Member order matters: t comes first because the paths below are built from it, and it is
// destroyed last, after the log has been pointed back to its old folder.
struct ShareEngine : ::testing::Test {
    TempDir t;
    std::string share = t / "share", prog = t / "prog";
    LogToFolder log{t / "log"};
    std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();

    void SetUp() override {
        std::filesystem::create_directories(share);
        std::filesystem::create_directories(prog);
        // A share without this library is refused, so it is there from the start. The program
        // folder lacks it, which makes it one more copied file in tests that don't write it there.
        WriteFile(share + "/servintf.dll", "library");
        UiSlot<IProgFormFactory>::Install(factory);
        ShowProgress = true;
        // Keeps the pauses between tries short for the test in which a file can never be set
        // aside.
        TUpdateEngine::MoveAsideSleepMs = 1;
    }
    void TearDown() override {
        ShowProgress = false;
        UseCRCCompare = false;
    }
    // Reads prog at the time of the call, so a test may point prog elsewhere first. CLIENT is only
    // the list given to the constructor; UpdateFiles takes its own list of components.
    std::shared_ptr<TUpdateFromShare> Engine(const std::string& sharePath) {
        return std::make_shared<TUpdateFromShare>(
            prog, XMLLoadRoot(ResourceXml), std::vector<std::string>{"CLIENT"}, sharePath, false);
    }
    // Holds regular files only: empty folders don't show, while leftover ".~new" and ".~del" files
    // do and make a comparison fail.
    std::map<std::string, std::string> Tree(const std::string& root) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(PathOf(root)))
            if (e.is_regular_file()) {
                // The generic form has forward slashes on any system, so the expected keys can be
                // written one way. The UTF-8 string has its own character type and is copied into
                // a plain string below.
                const std::u8string key =
                    e.path().lexically_relative(PathOf(root)).generic_u8string();
                files[std::string(key.begin(), key.end())] = ReadFile(PathText(e.path()));
            }
        return files;
    }
};

// Gives 0 when the file can't be queried. The test that uses it has already compared the tree, so
// the files are known to exist.
uint32_t ModeOf(const std::string& path) {
    TFileStat st;
    return GetFileStat(path, st) ? st.Mode : 0;
}

} // namespace

TEST_F(ShareEngine, ResourcePathsOfNamedComponents) {
    auto engine = Engine(share);
    // Component names match in any letter case. The masks come in the order of the XML, not of the
    // request: below, INI is asked for first but its "*.ini" comes last.
    EXPECT_EQ(engine->GetResourcePaths({"client"}),
              (std::vector<std::string>{"*.dll", "MAINCONTROLLER.EXE", "Help\\*.*"}));
    // A mask of two components once; an element "resource" is no component;
    // a component without items adds nothing.
    EXPECT_EQ(engine->GetResourcePaths({"INI", "Client", "LOWER", "EMPTY"}),
              (std::vector<std::string>{"*.dll", "MAINCONTROLLER.EXE", "Help\\*.*", "*.ini"}));
    EXPECT_TRUE(engine->GetResourcePaths({"NONE"}).empty());
    EXPECT_EQ(engine->GetResourceNames(), std::vector<std::string>{"CLIENT"});
    EXPECT_EQ(engine->GetEngineParams(), "/UPDATESHAREPATH:" + share);

    // The constructor stands outside the try block: a description without a RESOURCE child is
    // accepted there and reported only when the paths are asked for.
    TUpdateFromShare broken(prog, XMLLoadRoot("<R><X/></R>"), {}, share, false);
    try {
        broken.GetResourcePaths({"CLIENT"});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "XML format error: child node with name \"RESOURCE\" not found");
    }
}

TEST_F(ShareEngine, LookupPathTakesTheFirstReachableFolder) {
    std::filesystem::create_directories(t / "with blank");
    // The slash binds tighter than the plus, so this is the list "<t>/none;<share>", whose first
    // folder doesn't exist.
    EXPECT_EQ(TUpdateEngine::LookupPath(t / "none;" + share, false), share);
    EXPECT_EQ(TUpdateEngine::LookupPath(" \"" + (t / "with blank") + "\" ; " + share, false),
              t / "with blank");
    // Unquoted, a blank splits the item.
    EXPECT_EQ(TUpdateEngine::LookupPath(t / "with blank", false), "");
    // With true, a list without a reachable folder raises an error; with false, as above, it gives
    // an empty string.
    try {
        TUpdateEngine::LookupPath(t / "none", true);
        ADD_FAILURE();
    } catch (const ENError& e) {
        EXPECT_EQ(e.Msg(), "Ни один путь из списка " + (t / "none") + " не доступен. ");
        EXPECT_EQ(e.Code(), -1);
    }
    // Blanks separate like the semicolon, a doubled quote inside quotes stands for one quote, and
    // the closing semicolon yields an empty last item.
    EXPECT_EQ(SplitDelimitedText("a;\"b \"\"c\"\"\";d e;", ';'),
              (std::vector<std::string>{"a", "b \"c\"", "d", "e", ""}));
}

TEST_F(ShareEngine, CopiesWhatDiffersAndRemovesWhatTheShareLacks) {
    WriteFile(share + "/new.dll", "brand new");
    SetFileMode(share + "/new.dll", 0751);
    const uint32_t shareMode = ModeOf(share + "/new.dll");
    WriteFile(share + "/changed.dll", "changed, longer", 1700000000);
    WriteFile(share + "/same.dll", "share's");
    // Mask, share and program folder spell this name in different letter cases. It counts as one
    // file with equal size and time, so it is neither copied nor removed and keeps its local
    // spelling.
    WriteFile(share + "/MainController.exe", "client");
    WriteFile(share + "/Help/Deep/x.htm", "not in the masks");
    // Creating the parent path also leaves an empty folder Help/New beside a.htm; the steps
    // expected below count files only.
    WriteFile(share + "/Help/New/../a.htm", "help");
    WriteFile(share + "/other.txt", "not in the masks");
    WriteFile(prog + "/changed.dll", "changed");
    SetFileMode(prog + "/changed.dll", 0600);
    const uint32_t replacedMode = ModeOf(prog + "/changed.dll");
    WriteFile(prog + "/same.dll", "local's"); // same size and time: left alone
    WriteFile(prog + "/MAINCONTROLLER.EXE", "client");
    WriteFile(prog + "/gone.dll", "removed from the share");
    WriteFile(prog + "/keep.txt", "outside the masks");

    auto engine = Engine(share);
    EXPECT_TRUE(engine->IsUpdateNeeded());
    engine->UpdateFiles({"CLIENT"});

    EXPECT_EQ(Tree(prog), (std::map<std::string, std::string>{
                              {"Help/a.htm", "help"},
                              {"MAINCONTROLLER.EXE", "client"},
                              {"changed.dll", "changed, longer"},
                              {"keep.txt", "outside the masks"},
                              {"new.dll", "brand new"},
                              {"same.dll", "local's"},
                              {"servintf.dll", "library"},
                          }));
    TFileStat st;
    ASSERT_TRUE(GetFileStat(prog + "/changed.dll", st));
    // The copy takes the time of the share's file. Without that the next comparison would find a
    // difference again and IsUpdateNeeded below would stay true.
    EXPECT_EQ(st.MTimeNs, 1700000000LL * 1000000000);
    // The modes set above, where the system keeps modes.
    EXPECT_EQ(ModeOf(prog + "/changed.dll"), replacedMode);
    EXPECT_EQ(ModeOf(prog + "/new.dll"), shareMode);
    EXPECT_FALSE(engine->IsUpdateNeeded());

    const std::string logText = ReadFile(t / "log/YulBoot.log");
    EXPECT_NE(logText.find(" Копируется файл: new.dll\r\n"), std::string::npos);
    EXPECT_NE(logText.find(" Удаляется файл: gone.dll\r\n"), std::string::npos);

    // Copies, then removals, each one step of the bar.
    EXPECT_EQ(factory->log.caption, "Обновление файлов программы");
    // Four copies and one removal; same.dll and the client executable take no step.
    EXPECT_EQ(factory->log.max, 5);
    EXPECT_EQ(
        factory->log.statuses,
        (std::vector<std::string>{"Копируется файл: changed.dll", "Копируется файл: Help\\a.htm",
                                  "Копируется файл: new.dll", "Копируется файл: servintf.dll",
                                  "Удаляется файл: gone.dll"}));
}

TEST_F(ShareEngine, EmptyProgramFolderGetsEveryFile) {
    std::filesystem::remove_all(prog);
    WriteFile(share + "/a.dll", "a");
    WriteFile(share + "/Help/b.htm", "b");
    Engine(share)->UpdateFiles({"CLIENT"});
    EXPECT_EQ(Tree(prog), Tree(share));
    // a.dll, Help/b.htm and the library from SetUp.
    EXPECT_EQ(factory->log.max, 3);
}

TEST_F(ShareEngine, KeyOfTwoMasksIsCopiedOnceButCountedTwice) {
    auto engine = std::make_shared<TUpdateFromShare>(
        prog, XMLLoadRoot(ResourceXml), std::vector<std::string>{"CLIENT"}, share, false);
    engine->UpdateFiles({"CLIENT", "INI"}); // "*.dll" twice, once per component: kept once
    EXPECT_EQ(factory->log.max, 1);
    std::filesystem::remove(prog + "/servintf.dll");
    // Only masks with the same text are merged, whatever their case. "*.dll" and "SERVINTF.DLL"
    // differ, and both find the one library, so the bar gets two steps for one file.
    auto twice = std::make_shared<TUpdateFromShare>(
        prog,
        XMLLoadRoot("<R><RESOURCE><RESOURCE NAME=\"C\"><ITEM><ITEM PATH=\"*.dll\"/>"
                    "<ITEM PATH=\"SERVINTF.DLL\"/></ITEM></RESOURCE></RESOURCE></R>"),
        std::vector<std::string>{"C"}, share, false);
    twice->UpdateFiles({"C"});
    EXPECT_EQ(factory->log.max, 2);
    EXPECT_EQ(factory->log.statuses.size(), 2u);
    EXPECT_EQ(Tree(prog), Tree(share));
}

TEST_F(ShareEngine, RefusesMissingShareAndShareWithoutLibrary) {
    struct Case {
        std::string path;
        std::vector<std::string> components;
        std::string message;
    } cases[] = {
        {t / "missing", {"CLIENT"}, "Указанный путь: " + (t / "missing") + " не доступен. "},
        {t / "nolib", {"CLIENT"}, "Папка: " + (t / "nolib") + " не содержит необходимых файлов."},
        {t / "nomatch",
         {"EMPTY"},
         "Папка: " + (t / "nomatch") + " не содержит необходимых файлов."},
    };
    WriteFile(t / "nolib/a.dll", "a");
    // A name that merely begins like the library's must not pass for it.
    WriteFile(t / "nolib/servintf.dll.txt", "a");
    WriteFile(t / "nomatch/servintf.dll", "library");
    // Would be lost if an unreachable share were treated as an empty one, or overwritten from the
    // folder without the library.
    WriteFile(prog + "/a.dll", "kept");
    for (const auto& c : cases) {
        try {
            // The added slashes must not appear in the message, which names the path without them.
            Engine(c.path + "//")->UpdateFiles(c.components);
            ADD_FAILURE() << c.path;
        } catch (const ENError& e) {
            EXPECT_EQ(e.Msg(), c.message);
        }
    }
    EXPECT_EQ(Tree(prog), (std::map<std::string, std::string>{{"a.dll", "kept"}}));
    // The library is found whatever the letter case of its name.
    WriteFile(t / "upper/SERVINTF.DLL", "library");
    Engine(t / "upper")->UpdateFiles({"CLIENT"});
    // The a.dll kept so far is now removed, since this share is accepted and lacks it. The library
    // keeps the share's spelling.
    EXPECT_EQ(Tree(prog), (std::map<std::string, std::string>{{"SERVINTF.DLL", "library"}}));
    // No share path: nothing to do at all.
    Engine("")->UpdateFiles({"CLIENT"});
    EXPECT_FALSE(Engine("")->IsUpdateNeeded());
}

TEST_F(ShareEngine, EqualStagedCopyIsCommittedNotSkipped) {
    // An earlier run staged the new version and was rolled back.
    WriteFile(share + "/a.dll", "version 2", 1700000000);
    // Differs from the share by its time, 1600000000 against 1700000000, though both texts have
    // nine characters. The staged copy below is in capitals to tell it from the share's file.
    WriteFile(prog + "/a.dll", "version 1");
    WriteFile(prog + "/a.dll.~new", "VERSION 2", 1700000000);
    WriteFile(prog + "/servintf.dll", "library");
    auto engine = Engine(share);
    engine->UpdateFiles({"CLIENT"});
    // The staged copy (same size and time) was used as it stood.
    EXPECT_EQ(Tree(prog), (std::map<std::string, std::string>{{"a.dll", "VERSION 2"},
                                                              {"servintf.dll", "library"}}));
}

TEST_F(ShareEngine, FileThatCannotBeSetAsideFailsAfterThreeTriesAndRollsBack) {
    // A name so long that its set-aside name is not a valid file name.
    const std::string longName(250, 'x');
    // The name has 250 + 4 = 254 characters, which fits the usual limit of 255; with ".~del" added
    // it would have 259.
    WriteFile(share + "/" + longName + ".dll", "new");
    WriteFile(share + "/a.dll", "new a");
    WriteFile(prog + "/" + longName + ".dll", "older");
    // Differs from the share as well, so the failure of the long name has a second file whose old
    // version must survive.
    WriteFile(prog + "/a.dll", "old a");
    WriteFile(prog + "/servintf.dll", "library");
    try {
        Engine(share)->UpdateFiles({"CLIENT"});
        ADD_FAILURE();
    } catch (const ENError& e) {
        EXPECT_EQ(e.Msg(), "Не удалось обновить файл: " + JoinPath(prog, longName + ".dll"));
    }
    const auto tree = Tree(prog);
    EXPECT_EQ(tree.at("a.dll"), "old a");
    EXPECT_EQ(tree.at(longName + ".dll"), "older");
    EXPECT_EQ(tree.count("a.dll.~del"), 0u);
}

TEST_F(ShareEngine, RerunAfterAnInterruptedRunRestoresAndFinishes) {
    WriteFile(share + "/a.dll", "new a", 1700000000);
    WriteFile(share + "/b.dll", "new b", 1700000000);
    // Cut off between setting aside and commit: a.dll missing, b.dll
    // committed with its old version still set aside.
    WriteFile(prog + "/a.dll.~del", "old a");
    // Has the time of the share's file but three bytes instead of five: a copy cut short, which
    // must not be committed.
    WriteFile(prog + "/a.dll.~new", "new", 1700000000);
    WriteFile(prog + "/b.dll", "new b", 1700000000);
    WriteFile(prog + "/b.dll.~del", "old b");
    WriteFile(prog + "/servintf.dll", "library");
    // Share out of reach: the program folder is still made whole again.
    EXPECT_THROW(Engine(t / "unreachable")->UpdateFiles({"CLIENT"}), ENError);
    // With no a.dll in place, its set-aside version goes back; b.dll is in place, so its set-aside
    // version is dropped. The staged file stays for the next run, which has to replace it.
    EXPECT_EQ(Tree(prog), (std::map<std::string, std::string>{{"a.dll", "old a"},
                                                              {"a.dll.~new", "new"},
                                                              {"b.dll", "new b"},
                                                              {"servintf.dll", "library"}}));
    Engine(share)->UpdateFiles({"CLIENT"});
    EXPECT_EQ(Tree(prog), Tree(share));
}

// A tree no one here made: the files of a Debian package (time-zone data,
// links included), updated into an empty folder and then again after local
// damage, compared file by file.
TEST_F(ShareEngine, RealPackageTreeArrivesWhole) {
    const std::filesystem::path package = "/usr/share/zoneinfo";
    if (!std::filesystem::is_directory(package / "America"))
        GTEST_SKIP() << "no time-zone data on this machine";
    // Memory-backed when there is one: the flushes of the commit would only
    // wait for the disk here.
    TempDir m(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    const std::string pkgShare = m / "share", pkgProg = m / "prog";
    std::filesystem::copy(package, pkgShare,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    WriteFile(pkgShare + "/servintf.dll", "library");
    // One mask per folder level, since a mask doesn't reach into deeper folders; together they
    // cover four levels.
    auto engine = std::make_shared<TUpdateFromShare>(
        pkgProg,
        XMLLoadRoot("<R><RESOURCE><RESOURCE NAME=\"TZ\"><ITEM><ITEM PATH=\"*\"/>"
                    "<ITEM PATH=\"*\\*\"/><ITEM PATH=\"*\\*\\*\"/><ITEM PATH=\"*\\*\\*\\*\"/>"
                    "</ITEM></RESOURCE></RESOURCE></R>"),
        std::vector<std::string>{"TZ"}, pkgShare, false);
    ShowProgress = false;
    // Links are followed, as the update follows them.
    auto files = [](const std::string& root) {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::follow_directory_symlink))
            if (e.is_regular_file())
                out[e.path().lexically_relative(root).string()] = ReadFile(e.path().string());
        return out;
    };
    // Lists the keys that are missing or differ, and with a plus those that shouldn't be there. An
    // empty string means equal trees, and a failure prints names rather than file contents.
    auto differing = [&](const std::map<std::string, std::string>& want) {
        const auto got = files(pkgProg);
        std::string diff;
        for (const auto& [key, text] : want)
            if (!got.count(key) || got.at(key) != text)
                diff += key + " ";
        for (const auto& [key, text] : got)
            if (!want.count(key))
                diff += "+" + key + " ";
        return diff;
    };
    const auto expected = files(pkgShare);
    // Keeps the comparison from passing on a nearly empty tree.
    ASSERT_GT(expected.size(), 500u);
    engine->UpdateFiles({"TZ"});
    EXPECT_EQ(differing(expected), "");

    // One file missing, one changed and one too many: the three kinds of difference the update has
    // to mend.
    std::filesystem::remove(pkgProg + "/Europe/Paris");
    WriteFile(pkgProg + "/America/New_York", "damaged");
    WriteFile(pkgProg + "/Extra/zone", "not in the package");
    EXPECT_TRUE(engine->IsUpdateNeeded());
    engine->UpdateFiles({"TZ"});
    EXPECT_EQ(differing(expected), "");
    EXPECT_FALSE(engine->IsUpdateNeeded());
}

// A program folder on a small file system and a share file that would fit
// but eat into the reserve: the update stops before copying it, the folder
// stays as it was and the disk keeps what a download from the server keeps.
TEST_F(ShareEngine, SmallDiskKeepsItsReserve) {
    // Mounting needs root and a system that mounts: elsewhere the test skips.
    const std::string small = t / "small";
    std::filesystem::create_directories(small);
    if (std::system(
            ("mount -t tmpfs -o size=4m cu-small-share '" + small + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    // Unmounts however the test is left, and before the fixture deletes its temporary folder. It
    // is created only after the mount succeeded, so a skipped test unmounts nothing.
    struct Unmount {
        std::string Dir;
        ~Unmount() { std::system(("umount '" + Dir + "'").c_str()); }
    } unmount{small};
    prog = small;
    WriteFile(prog + "/a.dll", "old");
    int64_t freeBytes = 0, total = 0;
    ASSERT_TRUE(GetDiskSpace(prog, freeBytes, total));
    // Leaves total / 200 free, half of the total / 100 checked at the end. For 4 MiB that is about
    // 20 KB against 41 KB, so the file fits but breaks the reserve.
    WriteFile(share + "/a.dll", std::string(static_cast<size_t>(freeBytes - total / 200), 'n'));
    try {
        Engine(share)->UpdateFiles({"CLIENT"});
        FAIL() << "the reserve was not kept";
    } catch (const ENError& e) {
        EXPECT_NE(e.Message.find("Недостаточно места на диске для файла \"a.dll\""),
                  std::string::npos)
            << e.Message;
    }
    EXPECT_EQ(ReadFile(prog + "/a.dll"), "old");
    // Measured anew after the failure, so a partly written copy left on the disk would count
    // against the reserve.
    ASSERT_TRUE(GetDiskSpace(prog, freeBytes, total));
    EXPECT_GE(freeBytes, total / 100);
}
