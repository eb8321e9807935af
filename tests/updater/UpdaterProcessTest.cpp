// The real updater program as a child process.
#include "TestEnv.h"
#include "platform/CommandLine.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "updater/ProgramRun.h"
#include "updater/UpdateRun.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace cu;
using namespace cu::test;

namespace {

// Runs the updater with `args` to its end; its standard output and error go
// to `out`. Returns the exit code.
int RunUpdater(const std::string& args, const std::string& out) {
    const std::string script = "exec \"$0\" " + args + " >\"$1\" 2>&1";
    const int pid =
        StartProcess("/bin/sh", "-c " + QuoteArgument(script) + " " +
                                    QuoteArgument(CU_UPDATER_EXE) + " " + QuoteArgument(out));
    return pid > 0 ? WaitForChild(pid) : -1;
}

} // namespace

TEST(UpdaterProcess, HelpPrintsTheSwitches) {
    UserEnv env;
    for (const char* sw : {"--help", "/?"}) {
        const std::string out = env.Dir() / "help";
        EXPECT_EQ(RunUpdater(QuoteArgument(sw), out), 0) << sw;
        const std::string text = ReadFile(out);
        for (const char* name : {"/UPDATEMODE", "/ROOTPROCESS:", "/UPDATEKIND:",
                                 "/UPDATESHAREPATH:", "/PREFIX:", "/INI:", "--text"})
            EXPECT_NE(text.find(name), std::string::npos) << sw << " " << name;
    }
    // Nothing else ran: no log folder.
    EXPECT_FALSE(std::filesystem::exists(env.Dir() / "data/ClientUpdater"));
}

// The first updater stops in a modal error box (it finds no client ini file)
// while holding its mutex; a second one started then ends at once, silently.
TEST(UpdaterProcess, SecondUpdaterEndsSilentlyWhileTheFirstRuns) {
    UserEnv env;
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    const std::string noIni = QuoteArgument("/INI:" + (env.Dir() / "none.ini"));
    const int first = StartProcess(CU_UPDATER_EXE, "/UPDATEMODE " + noIni);
    ASSERT_GT(first, 0);
    auto firstHandle = ProcessHandle::Open(first);
    ASSERT_TRUE(firstHandle);
    while (!NamedMutex::Exists(UpdaterMutexName))
        ASSERT_EQ(firstHandle->Wait(10), ProcessHandle::WaitResult::TimedOut)
            << "the first updater ended";

    const std::string out = env.Dir() / "second";
    EXPECT_EQ(RunUpdater("--text /UPDATEMODE", out), 0);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(firstHandle->Wait(0), ProcessHandle::WaitResult::TimedOut);

    kill(first, SIGKILL);
    WaitForChild(first);
    const std::string log = ReadFile(env.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
    size_t starts = 0;
    for (size_t p = 0; (p = log.find("Updater is starting..", p)) != std::string::npos; ++p)
        ++starts;
    EXPECT_EQ(starts, 1u) << log;
}

// Library copies whose updater is gone are removed at start; those of a
// running one and folders of other names stay.
TEST(UpdaterProcess, LeftoverLibraryCopiesOfGoneUpdatersAreSwept) {
    UserEnv env;
    const int gone = StartProcess("/bin/true", "");
    ASSERT_EQ(WaitForChild(gone), 0);
    const std::filesystem::path tmp = env.Dir() / "tmp";
    const auto dead = tmp / ("cu-updater-" + std::to_string(gone) + "-aBc123");
    const auto alive = tmp / ("cu-updater-" + std::to_string(CurrentProcessId()) + "-dEf456");
    const auto unnamed = tmp / "cu-updater-XyZ789";
    for (const std::filesystem::path& dir : {dead, alive, unnamed}) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "servintf.dll.!!!") << "copy";
    }
    RunUpdater("--text /UPDATEMODE " + QuoteArgument("/INI:" + (env.Dir() / "none.ini")),
               env.Dir() / "out");
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(alive / "servintf.dll.!!!"));
    EXPECT_TRUE(std::filesystem::exists(unnamed));
    EXPECT_NE(ReadFile(env.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log")
                  .find("Removed the library copy of an updater that is gone: " + dead.string()),
              std::string::npos);
}

TEST(UpdaterProcess, MissingIniFileEndsWithTheErrorReport) {
    UserEnv env;
    const std::string out = env.Dir() / "out";
    EXPECT_EQ(
        RunUpdater("--text /UPDATEMODE " + QuoteArgument("/INI:" + (env.Dir() / "none.ini")), out),
        1);
    EXPECT_NE(ReadFile(out).find("Не найден файл параметров"), std::string::npos);
}

// An unattended run whose server cannot be reached opens the settings
// window, which finds no terminal and is cancelled: the exit code says the
// folder was not brought up to date.
TEST(UpdaterProcess, UnreachableServerEndsWithTheFailureExitCode) {
    UserEnv env;
    const std::string ini = env.Dir() / "Yul2Clnt.ini";
    // Port 1 on loopback: refused at once.
    std::ofstream(ini) << "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:1/\r\n"
                          "RetryCount=0\r\n";
    const std::string out = env.Dir() / "out";
    EXPECT_EQ(RunUpdater("--text /UPDATEMODE " + QuoteArgument("/INI:" + ini), out),
              ExitUpdateFailed)
        << ReadFile(out);
}

// A registry hive that cannot be read ends the run before anything else:
// its error is in the log all the same, and the hive is left as it was.
TEST(UpdaterProcess, UnreadableHiveIsLogged) {
    UserEnv env;
    const std::filesystem::path reg = env.Dir() / "registry";
    std::filesystem::create_directories(reg);
    const std::string hive = "not a hive\r\n";
    std::ofstream(reg / "HKEY_CURRENT_USER.reg") << hive;
    ScopedEnv registry("CLIENTUPDATER_REGISTRY_DIR", reg.string());
    const std::string out = env.Dir() / "out";
    EXPECT_EQ(RunUpdater("--text /UPDATEMODE", out), 1);
    const std::string log = ReadFile(env.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
    EXPECT_NE(log.find((reg / "HKEY_CURRENT_USER.reg").string() + ", line 1"), std::string::npos)
        << log;
    EXPECT_EQ(ReadFile(reg / "HKEY_CURRENT_USER.reg"), hive);
}
