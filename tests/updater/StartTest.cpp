/*
 * Runs TMainForm::Start inside the test process, with the server, the settings window and the
 * library registration replaced by hooks. The default hooks append their names to Steps, so the
 * order of calls can be compared as a list. A test first swaps the hooks it needs, then sets the
 * parameters and calls Start. The outcome is read from the exit code, Steps, the shown messages,
 * the log and the arguments of the restarted client.
 */
#include "RunFixture.h"
#include "nserver/AnswerErrors.h"
#include "nserver/ServerException.h"
#include "platform/NamedMutex.h"
#include "updater/ProgramRun.h"

#include <fstream>

using namespace cu;
using namespace cu::test;
using Args = std::vector<std::string>;

namespace {

class StartFixture : public RunFixture {
protected:
    // The base SetUp has to run first, since it provides ProgramDir. The hooks hold `this`, so
    // they may be called only while the fixture exists.
    void SetUp() override {
        RunFixture::SetUp();
        IniPath = (ProgramDir / "Yul2Clnt.ini").string();
        // An ini file with a bare section is enough for Start to go on. The missing-file test
        // removes it again.
        std::ofstream(IniPath) << "[COMMON]\n";
        // Sets the global ini path that Start goes on with, and notes the client program. An empty
        // ClientExe afterwards means that Start ended before this point.
        UpdaterHooks().PrepareClientStart = [this](const std::string& exe) {
            ClientExe = exe;
            ClientIniPath = IniPath;
        };
        UpdaterHooks().InitServer = [this] { Steps.push_back("InitServer"); };
        UpdaterHooks().OpenServer = [this] { Steps.push_back("OpenServer"); };
        UpdaterHooks().DoneServer = [this] { Steps.push_back("DoneServer"); };
        UpdaterHooks().RunMainForm = [this] { Steps.push_back("RunMainForm"); };
    }

    // The message part of each log line, in order.
    Args LogMessages() const {
        // Every line, the last one included, has to end with CRLF for the walk to advance and
        // finish.
        Args out;
        std::string text = Log();
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = text.find("\r\n", pos);
            const std::string line = text.substr(pos, end - pos);
            // The prefix is 10 + 1 + 8 + 1 = 20 characters. A shorter line makes substr throw, so
            // a malformed log fails the test.
            out.push_back(line.substr(20)); // after "dd.mm.yyyy hh:mm:ss "
            pos = end + 2;
        }
        return out;
    }

    std::string IniPath, ClientExe;
    Args Steps;
};

} // namespace

TEST_F(StartFixture, UnattendedRunFromStartToEnd) {
    std::ofstream(ProgramDir / "servintf.dll") << "library";
    std::string registered;
    bool copyExisted = false;
    UpdaterHooks().RegisterLibraryClasses = [&](const std::string& path) {
        registered = path;
        // The copy is read while the hook runs, because its folder is gone by the time Start
        // returns.
        copyExisted = ReadFile(path) == "library";
    };
    std::string unloaded;
    UpdaterHooks().UnloadLibrary = [&](const std::string& path) { unloaded = path; };
    SetParams({"/UPDATEMODE", "/ROOTPROCESS:0", "/UPDATEKIND:0"});

    EXPECT_EQ(TMainForm::Start(), 0);

    EXPECT_EQ(ClientExe, (ProgramDir / "MainController.exe").string());
    EXPECT_EQ(AppTitle(), "Обновление клиентской части");
    EXPECT_TRUE(ShowProgress);
    EXPECT_EQ(Steps, (Args{"InitServer", "OpenServer", "DoneServer"}));
    EXPECT_TRUE(Messages->Shown.empty());
    EXPECT_EQ(LogMessages(),
              (Args{"Updater is starting..", "Controller stopping...", "Update kind: 0",
                    "Updater finished", "Connection closing...", "Connection close: ok"}));
    // The library copy lived in a private temporary folder during the run only.
    EXPECT_TRUE(copyExisted);
    EXPECT_EQ(std::filesystem::path(registered).filename(), "servintf.dll.!!!");
    EXPECT_EQ(unloaded, registered);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(registered).parent_path()));
    // /UPDATEMODE is dropped, or the client would be started with the updater's own switch. The
    // other switches keep their order and /AFTERUPDATE is added at the end.
    EXPECT_EQ(RestartedClientArgs(), (Args{"/ROOTPROCESS:0", "/UPDATEKIND:0", "/AFTERUPDATE"}));
}

TEST_F(StartFixture, SecondUpdaterEndsSilently) {
    std::unique_ptr<NamedMutex> other;
    // `other` holds the mutex for the whole test, so Start meets it as it would a running updater.
    // The exit code is 0 because this is no failure, and the missing log file shows that Start
    // ended before its first log line.
    ASSERT_EQ(NamedMutex::Create(UpdaterMutexName, other), NamedMutex::CreateResult::Created);
    SetParams({"/UPDATEMODE"});
    EXPECT_EQ(TMainForm::Start(), 0);
    EXPECT_TRUE(ClientExe.empty());
    EXPECT_TRUE(Steps.empty());
    EXPECT_TRUE(Messages->Shown.empty());
    EXPECT_FALSE(std::filesystem::exists(LogDir + "YulBoot.log"));
}

TEST_F(StartFixture, MissingIniFileIsLoggedAndRaised) {
    std::filesystem::remove(IniPath);
    SetParams({"/UPDATEMODE"});
    try {
        TMainForm::Start();
        FAIL() << "no exception";
    } catch (const ENError& e) {
        EXPECT_EQ(e.Code(), -1);
        EXPECT_EQ(e.Message, "Не найден файл параметров \"" + IniPath + "\"");
    }
    // Neither InitServer nor DoneServer ran: the ini file is checked before the server part is
    // touched. The error is written to the log and still reaches the caller.
    EXPECT_TRUE(Steps.empty());
    EXPECT_EQ(LogMessages(), (Args{"Updater is starting..",
                                   "ENError: Не найден файл параметров \"" + IniPath + "\""}));
}

TEST_F(StartFixture, FailedConnectionOpensTheSettingsWindow) {
    // This replacement does not add to Steps, which is why "OpenServer" is absent from the list
    // below. DoneServer runs even though the connection was never opened.
    UpdaterHooks().OpenServer = [] { throw ENError("нет связи", ""); };
    SetParams({"/UPDATEMODE"});
    // Closed without an update: the unattended run did not do its work.
    EXPECT_EQ(TMainForm::Start(), ExitUpdateFailed);
    EXPECT_EQ(Steps, (Args{"InitServer", "RunMainForm", "DoneServer"}));
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_EQ(Messages->Shown[0].Text,
              "Не удалось подключиться к серверу приложения.\r\rнет связи");
    EXPECT_EQ(Messages->Shown[0].Flags, MB_ICONERROR);
    EXPECT_TRUE(Engine->Calls.empty());
    EXPECT_TRUE(RestartedClientArgs().empty());
}

TEST_F(StartFixture, FailedUnattendedUpdateOpensTheSettingsWindow) {
    // Not even the restart of the error path works: the settings window opens.
    SetParams({"/UPDATEMODE:1"});
    EXPECT_EQ(TMainForm::Start(), ExitUpdateFailed);
    EXPECT_EQ(Steps, (Args{"InitServer", "OpenServer", "RunMainForm", "DoneServer"}));
}

TEST_F(StartFixture, InteractiveRunWithoutSettingsWindowEndsWithAMessage) {
    // An empty hook stands for a build without a settings window. Without /UPDATEMODE the window
    // is needed, so the run ends with its own exit code and no update is tried.
    UpdaterHooks().RunMainForm = nullptr;
    SetParams({});
    EXPECT_EQ(TMainForm::Start(), ExitNoSettingsWindow);
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_EQ(Messages->Shown[0].Flags, MB_ICONERROR);
    EXPECT_TRUE(Engine->Calls.empty());
}

// The library's name is found whatever its letter case on disk; a copy that
// cannot be made (here the temporary folder is a file) is logged and the
// update goes on, ending with the client's restart.
TEST_F(StartFixture, ServerLibraryCopyByAnyCaseAndWithoutATemporaryFolder) {
    struct Case {
        const char* name;
        bool tempUsable;
    };
    for (const Case c : {Case{"ServIntf.DLL", true}, Case{"servintf.dll", false}}) {
        // Where file names are case-sensitive both spellings could exist side by side, so both are
        // removed before one is written.
        std::filesystem::remove_all(ProgramDir / "ServIntf.DLL");
        std::filesystem::remove_all(ProgramDir / "servintf.dll");
        std::ofstream(ProgramDir / c.name) << "library";
        const std::string tmpFile = Env.Dir() / "tmp-is-a-file";
        std::ofstream(tmpFile) << "";
        // Restored at the end of each iteration. In the second case TMPDIR names a regular file,
        // so no folder can be created below it.
        ScopedEnv tmp("TMPDIR", c.tempUsable ? Env.Dir() / "tmp" : tmpFile);
        std::string registered;
        UpdaterHooks().RegisterLibraryClasses = [&](const std::string& path) {
            registered = ReadFile(path);
        };
        Steps.clear();
        SetParams({"/UPDATEMODE", "/ROOTPROCESS:0"});

        EXPECT_EQ(TMainForm::Start(), 0) << c.name;
        // Start still holds the mutex when it returns. Without this call the next iteration would
        // end at once as a second updater, with exit code 0 but no steps.
        ReleaseUpdaterMutex();

        EXPECT_EQ(registered, c.tempUsable ? "library" : "") << c.name;
        EXPECT_EQ(Steps, (Args{"InitServer", "OpenServer", "DoneServer"})) << c.name;
        EXPECT_EQ(Engine->Calls,
                  (Args{"BeginUpdate", "GetResourceNames", "UpdateFiles", "EndUpdate"}))
            << c.name;
        Engine->Calls.clear();
        EXPECT_EQ(RestartedClientArgs(), (Args{"/ROOTPROCESS:0", "/AFTERUPDATE"})) << c.name;
        // Nothing here clears the log between the cases, so the one that logs the failure has to
        // come last.
        const bool logged =
            Log().find("was not copied to the temporary folder") != std::string::npos;
        EXPECT_EQ(logged, !c.tempUsable) << c.name;
    }
}

// A server error's answer stays in the log; the box shows its message.
TEST_F(StartFixture, FailedConnectionShowsTheServerErrorsMessageNotItsAnswer) {
    const std::string answer =
        "<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[Нет соединения с сервером приложений.]]>"
        "</MESSAGE></ERROR>";
    UpdaterHooks().OpenServer = [&] {
        INServerErrorPtr error;
        // A failed ASSERT returns from the lambda only. Start would then see a connection that
        // opened, and the exit code check below would fail too.
        ASSERT_TRUE(ErrorFromText("exception:" + answer, error));
        error->RaiseException();
    };
    SetParams({"/UPDATEMODE"});
    EXPECT_EQ(TMainForm::Start(), ExitUpdateFailed);
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_EQ(Messages->Shown[0].Text, "Не удалось подключиться к серверу приложения.\r\r"
                                       "Нет соединения с сервером приложений.");
    EXPECT_NE(Log().find(answer), std::string::npos) << "the answer is logged";
}
