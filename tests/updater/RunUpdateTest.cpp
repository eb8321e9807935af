/*
 * Drives RunUpdate, WaitForParent and RestartClient inside the test process and checks what they
 * leave behind: engine calls, message boxes, progress windows, the log and the arguments of the
 * restarted client. Each test sets the switches with SetParams before the call, since the
 * functions read them from the shared parameter list. The bool given to RunUpdate tells an
 * interactive run from an unattended one and is independent of the /UPDATEMODE switch. Tests that
 * wait for a parent use real child processes, so they also have to reap or kill them.
 */
#include "RunFixture.h"
#include "nserver/ServerException.h"

using namespace cu;
using namespace cu::test;
using Args = std::vector<std::string>;

namespace {

const char* const UpdateError = "Ошибка в процессе обновления. \n\rТекст ошибки: ";

// A child that ends at once: the tool refuses to run without a mutex name.
int StartShortChild() {
    return StartProcess(Tool("hold_mutex"), "");
}
// Checked by the test that needs a dead process, to show that the child ended by refusing to run
// and not in some other way.
constexpr int ShortChildExit = 2;

// A child that runs until it is killed.
int StartLongChild() {
    return StartProcess(Tool("hold_mutex"),
                        "cu-run-test-parent-" + std::to_string(CurrentProcessId()));
}

} // namespace

TEST_F(RunFixture, RemovesTheFirstUpdaterEntryOnly) {
    const struct {
        Args names, updated;
    } cases[] = {
        {{"A", "UPDATER", "B", "UPDATER"}, {"A", "B", "UPDATER"}},
        {{"A", "updater"}, {"A", "updater"}}, // exact comparison
        {{}, {}},
    };
    for (const auto& c : cases) {
        SetParams({});
        Engine->Names = c.names;
        Engine->Calls.clear();
        RunUpdate(true);
        EXPECT_EQ(Engine->Updated, c.updated);
        // The empty list goes through the same four calls: UpdateFiles is still called, with no
        // names.
        EXPECT_EQ(Engine->Calls,
                  (Args{"BeginUpdate", "GetResourceNames", "UpdateFiles", "EndUpdate"}));
    }
    // Messages is not cleared between the cases, so three interactive runs leave three boxes.
    ASSERT_EQ(Messages->Shown.size(), 3u);
    EXPECT_EQ(Messages->Shown[0].Text, "Процесс обновления завершен");
    EXPECT_EQ(Messages->Shown[0].Flags, MB_ICONINFORMATION);
    EXPECT_TRUE(RestartedClientArgs().empty()); // not in update mode: no restart
}

// Kinds 0 and 2 lead to the server engine and kind 1 to the stored share path. Kind 4 takes the
// path from the switch when there is one and otherwise looks it up in the list; in update mode
// without a path it falls back to the server engine.
TEST_F(RunFixture, EngineFollowsTheUpdateKind) {
    int stored = 0;
    std::string lookedUp;
    TUpdaterHooks& hooks = UpdaterHooks();
    hooks.UpdateKind = [&] { return stored; };
    hooks.SharePath = [] { return std::string("/srv/kind1"); };
    hooks.ExPathes = [] { return std::string("/a;/b"); };
    // Answers "/b" to any list; lookedUp stays empty when the run does not ask, which is how the
    // table tells a lookup from a given path.
    hooks.LookupPath = [&](const std::string& pathes, bool raise) {
        EXPECT_FALSE(raise);
        lookedUp = pathes;
        return std::string("/b");
    };
    const struct {
        int kind;
        Args params;
        bool interactive;
        const char* share; // empty: the server engine
        bool exShare;
        const char* lookup;
    } cases[] = {
        {0, {}, true, "", false, ""},
        {1, {}, true, "/srv/kind1", false, ""},
        {2, {}, true, "", false, ""},
        {4, {"/UPDATESHAREPATH:/srv/given"}, true, "/srv/given", true, ""},
        {4, {}, true, "/b", true, "/a;/b"},
        // Update mode never consults the list.
        {4, {"/UPDATEMODE", "/INSTANCE"}, false, "", false, ""},
    };
    for (const auto& c : cases) {
        stored = c.kind;
        lookedUp.clear();
        SetParams(c.params);
        RunUpdate(c.interactive);
        EXPECT_EQ(Engine->SharePath, c.share) << c.kind;
        EXPECT_EQ(Engine->ExShare, c.exShare) << c.kind;
        EXPECT_EQ(lookedUp, c.lookup) << c.kind;
        EXPECT_NE(Log().find("Update kind: " + std::to_string(c.kind) + "\r\n"), std::string::npos);
    }
    // The update-mode case restarts the client, so wait for that child before the fixture's folder
    // goes away.
    RestartedClientArgs();
}

TEST_F(RunFixture, UpdateKindSwitchIsStoredOnlyInAnUnattendedRun) {
    std::vector<int> stored;
    UpdaterHooks().StoreUpdateKind = [&](int kind) { stored.push_back(kind); };
    // The switches stay the same for both runs and /UPDATEMODE is absent, so the bool alone
    // decides whether 3 is stored.
    SetParams({"/UPDATEKIND:3"});
    RunUpdate(true);
    EXPECT_TRUE(stored.empty());
    RunUpdate(false);
    EXPECT_EQ(stored, std::vector<int>{3});
}

TEST_F(RunFixture, FailureInUpdateModeIsReportedAndTheClientRestarted) {
    // The box is expected to end in the second argument, "Файл занят", and not in the first.
    Engine->Failure = [] { throw ENError("source text", "Файл занят", "", -1); };
    SetParams({"/UPDATEMODE", "/ROOTPROCESS:0", "/UPDATESHAREPATH:/srv/a b"});
    EXPECT_NO_THROW(RunUpdate(false));
    // The transaction is closed even though UpdateFiles threw.
    EXPECT_EQ(Engine->Calls.back(), "EndUpdate");
    const std::string text = std::string(UpdateError) + "Файл занят";
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_EQ(Messages->Shown[0].Text, text);
    EXPECT_EQ(Messages->Shown[0].Flags, MB_ICONERROR);
    EXPECT_NE(Log().find(text + "\r\n"), std::string::npos);
    // /UPDATEMODE is dropped and /AFTERUPDATE added at the end; the path with a space arrives as
    // one argument.
    EXPECT_EQ(RestartedClientArgs(),
              (Args{"/ROOTPROCESS:0", "/UPDATESHAREPATH:/srv/a b", "/AFTERUPDATE"}));
}

TEST_F(RunFixture, FailureOutsideUpdateModeReachesTheCaller) {
    Engine->Failure = [] { throw std::runtime_error("disk full"); };
    SetParams({});
    try {
        RunUpdate(true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The caller gets the original exception with its own text; the prefix is added for the
        // box only.
        EXPECT_STREQ(e.what(), "disk full");
    }
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_EQ(Messages->Shown[0].Text, std::string(UpdateError) + "disk full");
    EXPECT_TRUE(RestartedClientArgs().empty());
}

TEST_F(RunFixture, BadRootProcessIsAnUpdateError) {
    // "12x" shows that a number followed by other characters is refused, not cut to 12. The error
    // comes before any engine call or progress window.
    for (const char* bad : {"/ROOTPROCESS", "/ROOTPROCESS:abc", "/ROOTPROCESS:12x"}) {
        SetParams({bad});
        EXPECT_THROW(RunUpdate(true), Exception) << bad;
        EXPECT_TRUE(Engine->Calls.empty());
    }
    EXPECT_EQ(Progress->Record.Created, 0);
}

TEST_F(RunFixture, NoWaitWithoutALiveParent) {
    const int ended = StartShortChild();
    // Reaping the child here makes its id name no process any more; an unreaped one would still be
    // found, as the next test relies on.
    ASSERT_EQ(WaitForChild(ended), ShortChildExit);
    for (const Args& params :
         {Args{}, Args{"/ROOTPROCESS:0"}, Args{"/ROOTPROCESS:" + std::to_string(ended)}}) {
        SetParams(params);
        WaitForParent();
    }
    // The window appears only when there is something to wait for, so a count of zero stands for
    // no wait.
    EXPECT_EQ(Progress->Record.Created, 0);
}

TEST_F(RunFixture, WaitsForAParentThatEnds) {
    const int pid = StartShortChild();
    ASSERT_GT(pid, 0);
    SetParams({"/ROOTPROCESS:" + std::to_string(pid)});
    WaitForParent(); // ended (a zombie until reaped) before or during the wait
    WaitForChild(pid);
    EXPECT_EQ(Progress->Record.Created, 1);
    EXPECT_EQ(Progress->Record.Shown, 1);
    EXPECT_EQ(Progress->Record.Caption, "Обновление файлов программы");
    EXPECT_EQ(Progress->Record.Status, "Ожидание завершения клиента");
    // How many steps there are depends on when the child ends, so only the lower bound is fixed.
    EXPECT_GE(Progress->Record.Steps, 1);
}

TEST_F(RunFixture, ParentThatDoesNotEndFailsTheWait) {
    ScopedEnv waits("CU_PARENT_WAITS", "3");
    const int pid = StartLongChild();
    ASSERT_GT(pid, 0);
    SetParams({"/ROOTPROCESS:" + std::to_string(pid)});
    try {
        WaitForParent();
        // ADD_FAILURE carries on where FAIL would return from the test, so the child is still
        // killed below.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Не дождались завершения родительского процесса");
    }
    KillChild(pid);
    EXPECT_EQ(Progress->Record.Max, 3);
    // Each of the three waits moves the bar by one, and the error comes after the last.
    EXPECT_EQ(Progress->Record.Steps, 3);
    EXPECT_EQ(Progress->Record.Position, 3);
}

TEST_F(RunFixture, RestartWaitsWhileTheClientRuns) {
    ScopedEnv tries("CU_RESTART_TRIES", "4");
    const struct {
        int runningFor; // number of tests that find the client running
        // With 2, the first two tests find the client running and the third does not, so there are
        // 3. With 100 the limit of 4 ends the waiting, and the client is started all the same.
        int tests;
    } cases[] = {{0, 1}, {2, 3}, {100, 4}};
    for (const auto& c : cases) {
        int tests = 0;
        UpdaterHooks().IsClientRunning = [&] { return ++tests <= c.runningFor; };
        SetParams({"/UPDATEMODE"});
        RestartClient();
        EXPECT_EQ(tests, c.tests);
        // The only switch removed: what remains is " /AFTERUPDATE".
        EXPECT_EQ(RestartedClientArgs(), Args{"/AFTERUPDATE"});
    }
}

TEST_F(RunFixture, RestartLineKeepsEverySwitchButUpdateMode) {
    SetParams({"/ROOTPROCESS:12", "/UPDATEMODE", "/UPDATEKIND:4", "/UPDATESHAREPATH:/srv/a b",
               "/PREFIX:x", "/INI:/etc/Yul2Clnt.ini"});
    RestartClient();
    EXPECT_EQ(RestartedClientArgs(),
              (Args{"/ROOTPROCESS:12", "/UPDATEKIND:4", "/UPDATESHAREPATH:/srv/a b", "/PREFIX:x",
                    "/INI:/etc/Yul2Clnt.ini", "/AFTERUPDATE"}));
}

TEST_F(RunFixture, RestartWithUpdateModeGivenAValueFails) {
    SetParams({"/UPDATEMODE:1"});
    EXPECT_THROW(RestartClient(), EStringListError);
    // The error comes before the client is started, so there is no argument file.
    EXPECT_TRUE(RestartedClientArgs().empty());
}
