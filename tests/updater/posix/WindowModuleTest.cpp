// The real updater program and the libraries the dynamic loader opens for
// it (its LD_DEBUG report): the windows' toolkit comes with the window
// module, only when a window can be shown.

#include "TestEnv.h"
#include "platform/CommandLine.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <thread>

using namespace cu;
using namespace cu::test;
namespace fs = std::filesystem;

namespace {

// Every loader report of the runs that wrote them under `prefix`.
std::string LoaderReports(const fs::path& prefix) {
    std::string all;
    for (const auto& e : fs::directory_iterator(prefix.parent_path()))
        if (e.path().filename().string().starts_with(prefix.filename().string()))
            all += ReadFile(e.path());
    return all;
}

// Starts `exe` through the shell with the loader's report on, `display`
// the only display it knows of ("" for none); its pid.
int Start(const std::string& exe, const std::string& args, const std::string& display,
          const fs::path& report, const fs::path& out) {
    const std::string script =
        "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; " +
        (display.empty() ? std::string() : "QT_QPA_PLATFORM=" + display + " ") +
        "LD_DEBUG=files LD_DEBUG_OUTPUT=\"$1\" exec \"$0\" " + args + " >\"$2\" 2>&1";
    return StartProcess("/bin/sh", "-c " + QuoteArgument(script) + " " + QuoteArgument(exe) + " " +
                                       QuoteArgument(report.string()) + " " +
                                       QuoteArgument(out.string()));
}

} // namespace

TEST(WindowModule, TheToolkitIsLoadedOnlyWhenAWindowCanBeShown) {
    UserEnv env;
    // No client ini file: the run stops at once with an error, in a window
    // when it has one.
    const std::string noIni = QuoteArgument("/INI:" + (env.Dir() / "none.ini"));
    const struct {
        const char* Name;
        std::string Args, Display;
    } withoutWindows[] = {
        {"terminal", "--text /UPDATEMODE " + noIni, "offscreen"},
        {"no display", "/UPDATEMODE " + noIni, ""},
    };
    for (const auto& c : withoutWindows) {
        SCOPED_TRACE(c.Name);
        const fs::path report = env.Dir() / (std::string("ld-") + c.Name[0]);
        const int pid = Start(CU_UPDATER_EXE, c.Args, c.Display, report, env.Dir() / "out");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForChild(pid), 1);
        const std::string loaded = LoaderReports(report);
        EXPECT_NE(loaded.find("file=libc.so.6"), std::string::npos) << "no loader report";
        EXPECT_EQ(loaded.find("libQt6"), std::string::npos) << loaded;
        EXPECT_EQ(loaded.find("updater-qt.so"), std::string::npos) << loaded;
        EXPECT_NE(ReadFile(env.Dir() / "out").find("none.ini"), std::string::npos);
    }

    // With a display the module comes, and Qt with it; its error box waits.
    const fs::path report = env.Dir() / "ld-window";
    const int pid = Start(CU_UPDATER_EXE, "/UPDATEMODE " + noIni, "offscreen", report,
                          env.Dir() / "out");
    ASSERT_GT(pid, 0);
    std::string loaded;
    for (int i = 0; i < 300 && loaded.find("libQt6Widgets") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loaded = LoaderReports(report);
    }
    kill(pid, SIGKILL);
    WaitForChild(pid);
    EXPECT_NE(loaded.find("updater-qt.so"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("libQt6Widgets"), std::string::npos) << loaded;
}

// A window module that cannot be loaded leaves the run in the terminal,
// with the reason in the log.
TEST(WindowModule, AModuleThatCannotBeLoadedLeavesTheTerminal) {
    UserEnv env;
    const fs::path prog = env.Dir() / "prog";
    fs::create_directories(prog);
    fs::copy_file(CU_UPDATER_EXE, prog / "updater");
    std::ofstream(prog / "updater-qt.so") << "not a library";
    const std::string noIni = QuoteArgument("/INI:" + (env.Dir() / "none.ini"));
    const int pid = Start((prog / "updater").string(), "/UPDATEMODE " + noIni, "offscreen",
                          env.Dir() / "ld", env.Dir() / "out");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid), 1);
    EXPECT_NE(ReadFile(env.Dir() / "out").find("none.ini"), std::string::npos)
        << "the error went to the terminal";
    const std::string log = ReadFile(env.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
    EXPECT_NE(log.find("Messages and progress go to the terminal: the window module "
                       "updater-qt.so (" +
                       (prog / "updater-qt.so").string() + ") cannot be loaded"),
              std::string::npos)
        << log;
    EXPECT_EQ(LoaderReports(env.Dir() / "ld").find("libQt6"), std::string::npos);
}
