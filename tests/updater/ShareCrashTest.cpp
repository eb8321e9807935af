#include "ShareTestFiles.h"
#include "lib/Log.h"
#include "lib/XMLLookup.h"
#include "updater/UpdateFromShare.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cu;
using namespace cu::sharetest;
namespace stdfs = std::filesystem;

namespace {

const char* const CrashResources =
    "<RESOURCELIST><RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"*.dll\"/><ITEM PATH=\"Lib\\*\\*.dll\"/><ITEM PATH=\"Help\\*.*\"/>"
    "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>";

constexpr int FileCount = 300;
constexpr int StaleCount = 40;

std::string KeyOf(int i) {
    if (i < 120)
        return "f" + std::to_string(i) + ".dll";
    if (i < 270)
        return "Lib/d" + std::to_string(i % 10) + "/g" + std::to_string(i) + ".dll";
    return "Help/h" + std::to_string(i) + ".htm";
}

// Sizes vary so that a torn file could not pass for a whole one.
std::string Content(int i, int version) {
    return "v" + std::to_string(version) + ":" + KeyOf(i) + ":" +
           std::string(size_t(100 + (i * 37) % 900), char('a' + (i + version) % 26));
}

void MakeShare(const std::string& share) {
    WriteFile(share + "/servintf.dll", "library v2", 1700000000);
    for (int i = 0; i < FileCount; ++i)
        WriteFile(share + "/" + KeyOf(i), Content(i, 2), 1700000000);
}

// The installed older release: some files missing, some older, the rest
// current; files the share dropped; files outside the masks.
void MakeProgram(const std::string& prog) {
    stdfs::remove_all(prog);
    WriteFile(prog + "/servintf.dll", "library v1", 1600000000);
    for (int i = 0; i < FileCount; ++i) {
        if (i % 5 == 0)
            continue;
        if (i % 5 == 1)
            WriteFile(prog + "/" + KeyOf(i), Content(i, 1), 1600000000);
        else
            WriteFile(prog + "/" + KeyOf(i), Content(i, 2), 1700000000);
    }
    ::chmod((prog + "/" + KeyOf(1)).c_str(), 0444);
    for (int i = 0; i < StaleCount; ++i)
        WriteFile(prog + (i % 2 ? "/stale" : "/Lib/d3/stale") + std::to_string(i) + ".dll", "old");
    WriteFile(prog + "/client.ini", "outside the masks");
    WriteFile(prog + "/Lib/d0/notes.txt", "outside the masks");
    WriteFile(prog + "/Help/Sub/deep.htm", "outside the masks");
}

std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).string()] = ReadFile(e.path().string());
    return files;
}

// Runs this test program as a child that performs one share update.
int RunChild(const std::string& share, const std::string& prog, const std::string& home,
             long killAt) {
    const std::string self = stdfs::read_symlink("/proc/self/exe").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("CU_SHARE_CRASH_SHARE", share.c_str(), 1);
        ::setenv("CU_SHARE_CRASH_PROG", prog.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        if (killAt > 0)
            ::setenv("CU_TEST_KILL_AT_FILE_OP", std::to_string(killAt).c_str(), 1);
        else
            ::unsetenv("CU_TEST_KILL_AT_FILE_OP");
        // The child's own test report would only drown the parent's.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=ShareCrashChild.Run", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(ShareCrashChild, Run) {
    const char* share = std::getenv("CU_SHARE_CRASH_SHARE");
    const char* prog = std::getenv("CU_SHARE_CRASH_PROG");
    if (!share || !prog)
        GTEST_SKIP() << "started only by ShareCrash";
    InitLogDir(); // in the temporary home the parent gave
    TUpdateFromShare engine(prog, XMLLoadRoot(CrashResources), {"CLIENT"}, share, false);
    engine.UpdateFiles({"CLIENT"});
}

TEST(ShareCrash, KilledAtManyPointsThenRerunConverges) {
    // Memory-backed when the machine has it: the test kills processes, it
    // does not cut power, so waiting for a disk would only make it slow.
    TempDir t(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    const std::string share = t / "share", prog = t / "prog", home = t / "home";
    MakeShare(share);
    MakeProgram(prog);
    const auto before = Tree(prog);
    const auto shared = Tree(share);

    int points = 0, leftovers = 0;
    bool finished = false;
    for (long n = 1; !finished && n < 100000; n += 17) {
        MakeProgram(prog);
        const int killed = RunChild(share, prog, home, n);
        if (WIFEXITED(killed)) {
            ASSERT_EQ(WEXITSTATUS(killed), 0) << "kill point " << n;
            finished = true; // past the last file operation
        } else {
            ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << n;
            ++points;
            // Even cut off, no program file is torn: each one is whole, old
            // or new.
            for (const auto& [key, text] : Tree(prog)) {
                if (IsTransactionFileName(key))
                    continue;
                const auto old = before.find(key);
                const bool whole = (old != before.end() && old->second == text) ||
                                   (shared.count(key) && shared.at(key) == text);
                EXPECT_TRUE(whole) << key << " after kill point " << n;
            }
            const int rerun = RunChild(share, prog, home, 0);
            ASSERT_TRUE(WIFEXITED(rerun) && WEXITSTATUS(rerun) == 0) << n;
        }
        // Converged: the components equal the share, files the share
        // dropped are gone, everything outside the masks is untouched.
        auto after = Tree(prog);
        for (auto it = after.begin(); it != after.end();) {
            if (IsTransactionFileName(it->first)) {
                ++leftovers;
                it = after.erase(it);
            } else {
                ++it;
            }
        }
        auto expected = shared;
        for (const char* keep : {"client.ini", "Lib/d0/notes.txt", "Help/Sub/deep.htm"})
            expected[keep] = before.at(keep);
        EXPECT_EQ(after, expected) << "kill point " << n;
        TFileStat st;
        ASSERT_TRUE(GetFileStat(prog + "/" + KeyOf(1), st));
        EXPECT_EQ(st.Mode, 0444u) << "a replaced file keeps its mode, kill point " << n;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(points, 20);
    std::cout << "[ crash    ] kill points: " << points
              << ", leftover staged/set-aside files: " << leftovers << std::endl;
    RecordProperty("kill_points", points);
    RecordProperty("leftovers", leftovers);
    EXPECT_EQ(leftovers, 0);
}
