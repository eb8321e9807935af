// The end of the user's session (SIGTERM) and the terminal's settings window,
// with the real updater as a child process, and a session end in the middle
// of an update inside the test process.
#include "platform/SessionEnd.h"
#include "RunFixture.h"
#include "ShareTestFiles.h"
#include "platform/CommandLine.h"
#include "platform/RegistryStore.h"
#include "server/ServerProcess.h"
#include "support/Pty.h"
#include "updater/UpdateFromShare.h"
#include "updater/UpdaterSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cu;

namespace {

const char* const Resources =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"MAINCONTROLLER.EXE\"/><ITEM PATH=\"*.DLL\"/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

void Put(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A workstation with the real updater in its program folder, started as
// a child with its output in a file.
class SessionEnd : public ::testing::Test {
protected:
    SessionEnd()
        : FRegistry(kRegistryDirVariable, FEnv.Dir() / "registry"), Prog(FEnv.Dir() / "prog") {
        Put(Prog / "MainController.exe", "#!/bin/sh\n");
        fs::permissions(Prog / "MainController.exe", fs::perms(0755));
        std::error_code ec;
        fs::create_hard_link(CU_UPDATER_EXE, Prog / "updater", ec);
        if (ec)
            fs::copy_file(CU_UPDATER_EXE, Prog / "updater");
        // Nothing listens on port 1 of the loopback: the connection fails.
        PointClientAt("http://127.0.0.1:1/");
    }
    ~SessionEnd() override {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            WaitForChild(Pid);
        }
    }

    void PointClientAt(const std::string& url) {
        Put(Prog / "Yul2Clnt.ini", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=" + url + "\r\n");
    }

    // Starts the updater with `args`; its standard input is `input`.
    void Start(const std::string& args, const std::string& input = "/dev/null") {
        const std::string script = "exec \"$0\" " + args + " <\"$1\" >\"$2\" 2>&1";
        Pid = StartProcess("/bin/sh", "-c " + QuoteArgument(script) + " " +
                                          QuoteArgument((Prog / "updater").string()) + " " +
                                          QuoteArgument(input) + " " +
                                          QuoteArgument(FEnv.Dir() / "out.txt"));
        ASSERT_GT(Pid, 0);
        Handle = ProcessHandle::Open(Pid);
        ASSERT_TRUE(Handle);
    }

    // Waits while the child runs until its log holds `line`.
    void WaitForLog(const std::string& line) {
        while (Log().find(line) == std::string::npos)
            ASSERT_EQ(Handle->Wait(10), ProcessHandle::WaitResult::TimedOut)
                << "ended before \"" << line << "\": " << Out();
    }

    // Ends the user's session and returns the child's exit code.
    int EndSession() {
        kill(Pid, SIGTERM);
        const int code = WaitForChild(std::exchange(Pid, 0));
        Handle.reset();
        return code;
    }

    std::string Log() const {
        return test::ReadFile(FEnv.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
    }
    std::string Out() const { return test::ReadFile(FEnv.Dir() / "out.txt"); }

    void ExpectOrderlyEnd() const {
        const std::string log = Log();
        for (const char* line : {"System shutdown signal received.", "successfully quitted.",
                                 "Updater finished", "Connection close: ok"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    test::UserEnv FEnv;
    test::ScopedEnv FRegistry;
    fs::path Prog;
    int Pid = 0;
    std::unique_ptr<ProcessHandle> Handle;
};

// The graphical settings window is open when the session ends: the window
// and the process end in order.
TEST_F(SessionEnd, EndsTheGraphicalSettingsWindowAndTheProcess) {
    Put(FEnv.Dir() / "resources.xml", Resources);
    Put(FEnv.Dir() / "release/MainController.exe", "#!/bin/sh\n");
    test::TServerProcess server(
        {"--release", FEnv.Dir() / "release", "--resources", FEnv.Dir() / "resources.xml"});
    ASSERT_FALSE(server.Url.empty());
    PointClientAt(server.Url);
    test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    Start("");
    WaitForLog("Settings window shown");
    EXPECT_EQ(EndSession(), 0) << Out();
    ExpectOrderlyEnd();
}

// On a terminal the server being down is told with the error's message (its
// answer is only logged); the settings window then waits for an answer
// until the session ends.
TEST_F(SessionEnd, EndsTheTerminalSettingsWindowWhileItAsks) {
    test::Pty pty;
    ASSERT_FALSE(pty.Slave.empty()) << "no pseudo-terminal";
    Start("--text", pty.Slave);
    WaitForLog("Settings window shown");
    EXPECT_EQ(EndSession(), 0) << Out();
    ExpectOrderlyEnd();
    const std::string out = Out();
    EXPECT_NE(out.find("Не удалось подключиться к серверу приложения.\n\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("<ERROR"), std::string::npos) << out;
    EXPECT_NE(Log().find("<ERROR"), std::string::npos) << "the answer is logged";
}

// The session ends as soon as the updater can take notice, before its log
// exists: the run still ends in order, and the log says why.
TEST_F(SessionEnd, ASessionEndAtTheStartIsLogged) {
    Start("/UPDATEMODE /UPDATEKIND:0");
    // Taken notice of once SIGTERM is caught (bit 15 of the caught mask).
    const auto caught = [&] {
        std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        return false;
    };
    for (int i = 0; i < 5000 && !caught(); ++i)
        usleep(1000);
    ASSERT_TRUE(caught()) << Out();
    EXPECT_EQ(EndSession(), 0) << Out();
    ExpectOrderlyEnd();
}

// An administrator configures an update from a shared folder on the
// terminal: the choice is made with numbered prompts, and OK updates.
TEST_F(SessionEnd, TerminalSettingsWindowRunsAShareUpdate) {
    const fs::path share = FEnv.Dir() / "share";
    Put(share / "servintf.dll", "library");
    Put(share / "MainController.exe", "#!/bin/sh\n# new\n");
    test::Pty pty;
    ASSERT_FALSE(pty.Slave.empty()) << "no pseudo-terminal";
    Start("--text", pty.Slave);
    WaitForLog("Settings window shown");
    pty.Type("1\n4\n" + share.string() + "\n7\n");
    ASSERT_EQ(WaitForChild(std::exchange(Pid, 0)), 0) << Out();
    EXPECT_EQ(test::ReadFile(Prog / "MainController.exe"), "#!/bin/sh\n# new\n");
    EXPECT_NE(Out().find("Процесс обновления завершен"), std::string::npos) << Out();
}

} // namespace

namespace cu::test {
namespace {

// A progress window that ends the session at its second copied file, as
// the signal would between two steps.
class TEndingProgForm : public TProgForm {
public:
    void Show() override {}
    void Repaint() override {}

protected:
    void Changed() override {
        if (StatusText().rfind("Копируется файл", 0) == 0 && ++FCopies == 2)
            MarkSessionEnding();
    }

private:
    int FCopies = 0;
};

class TEndingProgFactory : public IProgFormFactory {
public:
    std::unique_ptr<TProgForm> CreateProgForm() override {
        return std::make_unique<TEndingProgForm>();
    }
};

// The session ends in the middle of an unattended update: the update stops,
// its transaction is rolled back, and the client is not started.
TEST_F(RunFixture, SessionEndRollsTheUpdateBackAndStartsNothing) {
    TUpdaterHooks& hooks = UpdaterHooks();
    hooks.CreateShareEngine = nullptr;
    InstallUpdaterParamsPart(hooks);
    InstallShareEnginePart(hooks);
    TUpdaterParams::Init();
    UiSlot<IProgFormFactory>::Install(std::make_shared<TEndingProgFactory>());
    ShowProgress = true;
    const std::string share = Env.Dir() / "share";
    sharetest::WriteFile(share + "/servintf.dll", "new library", 1700000000);
    sharetest::WriteFile(share + "/MainController.exe", "new client", 1700000000);
    sharetest::WriteFile(share + "/Grid.ocx", "new control", 1700000000);
    sharetest::WriteFile(ProgramDir.string() + "/servintf.dll", "old library");
    sharetest::WriteFile(ProgramDir.string() + "/Grid.ocx", "old control");
    const std::string client = sharetest::ReadFile(ProgramDir.string() + "/MainController.exe");
    UpdaterParams->SetPath(share);
    SetParams({"/UPDATEMODE", "/UPDATEKIND:1"});

    RunUpdate(false);
    ClearSessionEnding();

    EXPECT_EQ(sharetest::ReadFile(ProgramDir.string() + "/servintf.dll"), "old library");
    EXPECT_EQ(sharetest::ReadFile(ProgramDir.string() + "/Grid.ocx"), "old control");
    EXPECT_EQ(sharetest::ReadFile(ProgramDir.string() + "/MainController.exe"), client);
    // Set-aside program files are back; a staged copy may stay for the
    // next run to reuse.
    for (const auto& e : fs::directory_iterator(ProgramDir))
        EXPECT_FALSE(e.path().filename().string().ends_with(".~del")) << e.path();
    EXPECT_TRUE(RestartedClientArgs().empty()) << "the client was started";
    const std::string log = Log();
    EXPECT_NE(log.find("Update aborted"), std::string::npos) << log;
    EXPECT_NE(log.find("The session ends: the client is not started"), std::string::npos) << log;
    EXPECT_TRUE(Messages->Shown.empty());
    UpdaterParams.reset();
}

} // namespace
} // namespace cu::test
