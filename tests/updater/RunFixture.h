/*
 * Puts recording doubles into the two UI slots and the global hooks, so a run calls back into
 * objects the test still holds. The fixture shares ownership of those doubles, and a test reads
 * their fields once the run is over. A restarted client is a real child process, which leaves its
 * arguments in a file for RestartedClientArgs to collect. Hooks, slots and parameter list are
 * process-wide: SetUp installs fresh hooks and doubles, and TearDown drops the hooks and
 * parameters before the fixture they refer to is gone.
 */
#pragma once

// A run of the updater inside the test process: a temporary user and program
// folder whose client executable records its arguments, recording user
// interface, and the test's own engines behind the run's hooks.

#include "TestEnv.h"
#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "platform/Process.h"
#include "support/ChildProcesses.h"
#include "uiseam/AppMessageBox.h"
#include "uiseam/ProgressWindow.h"
#include "uiseam/UiSlot.h"
#include "updater/Switches.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterProductVars.h"

#include <gtest/gtest.h>

namespace cu::test {

struct TShownMessage {
    std::string Caption, Text;
    int Flags;
};

class TRecordingMessages : public IAppMessageBox {
public:
    int Show(const std::string& caption, const std::string& text, int flags) override {
        Shown.push_back({caption, text, flags});
        return IDOK;
    }
    std::vector<TShownMessage> Shown;
};

// What the progress windows of a run went through.
struct TProgRecord {
    int Created = 0;
    int Shown = 0;
    int Steps = 0;
    std::string Caption, Status;
    int Max = 0, Position = 0;
};

class TRecordingProgForm : public TProgForm {
public:
    explicit TRecordingProgForm(TProgRecord& r) : FRecord(r) { ++FRecord.Created; }
    void Show() override { ++FRecord.Shown; }
    void Repaint() override {}

protected:
    // Counts moves of the position, not calls: positions 1, 1, 2 after 0 give two steps, and a new
    // caption alone gives none. The comparison must come before the record takes the new position.
    void Changed() override {
        if (FRecord.Position != Position())
            ++FRecord.Steps;
        FRecord.Caption = Caption();
        FRecord.Status = StatusText();
        FRecord.Max = Max();
        FRecord.Position = Position();
    }

private:
    // Belongs to the factory, so the numbers can still be read after the window is destroyed.
    TProgRecord& FRecord;
};

class TRecordingProgFactory : public IProgFormFactory {
public:
    std::unique_ptr<TProgForm> CreateProgForm() override {
        return std::make_unique<TRecordingProgForm>(Record);
    }
    TProgRecord Record;
};

// An engine that records what the run asks of it.
class TTestEngine : public IUpdateEngine {
public:
    std::vector<std::string> GetResourceNames() override {
        Calls.push_back("GetResourceNames");
        return Names;
    }
    void BeginUpdate() override { Calls.push_back("BeginUpdate"); }
    void EndUpdate() override { Calls.push_back("EndUpdate"); }
    bool IsUpdateNeeded() override { return true; }
    // The call and the names are recorded before Failure runs, so a test can check them even when
    // the update throws.
    void UpdateFiles(const std::vector<std::string>& names) override {
        Calls.push_back("UpdateFiles");
        Updated = names;
        if (Failure)
            Failure();
    }
    std::string GetEngineParams() override { return std::string(); }

    std::vector<std::string> Names{"CLIENT"};
    std::vector<std::string> Updated;
    std::vector<std::string> Calls;
    // Empty for an update that succeeds; a test makes UpdateFiles fail by setting a function that
    // throws.
    std::function<void()> Failure;
    // Set by the fixture's hooks, not by the engine itself; an empty path tells that the server
    // engine was asked for last.
    std::string SharePath;
    bool ExShare = false;
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitUpdaterVars();
        LogSuffix.clear();
        InitLogDir();
        ShowProgress = false;
        UiSlot<IAppMessageBox>::Install(Messages);
        UiSlot<IProgFormFactory>::Install(Progress);

        std::filesystem::create_directories(ProgramDir);
        // The argument recorder stands in under the client's file name, so a restart starts it.
        std::filesystem::copy_file(Tool("print_args"), ProgramDir / "MainController.exe");
        UpdaterHooks() = TUpdaterHooks{};
        TUpdaterHooks& hooks = UpdaterHooks();
        hooks.ProgramDir = ProgramDir.string();
        // Both hooks hand out the same engine. Clearing the share fields here keeps a path from an
        // earlier run in the same test from passing for this one's.
        hooks.CreateServerEngine = [this] {
            Engine->SharePath.clear();
            Engine->ExShare = false;
            return Engine;
        };
        hooks.CreateShareEngine = [this](const std::string& path, bool exShare) {
            Engine->SharePath = path;
            Engine->ExShare = exShare;
            return Engine;
        };
    }

    void TearDown() override {
        UpdaterHooks() = TUpdaterHooks{};
        ReleaseUpdaterMutex();
        ParamList.clear();
    }

    static void SetParams(const std::vector<std::string>& args) {
        // Index 0 holds the program name, as in main. The other pointers borrow from args, often a
        // temporary, and are good for this call only.
        std::vector<const char*> argv{"updater"};
        for (const auto& a : args)
            argv.push_back(a.c_str());
        InitParamList(static_cast<int>(argv.size()), argv.data());
    }

    std::string Log() const { return ReadFile(LogDir + "YulBoot.log"); }

    // Waits for the restarted client and returns its arguments; empty when
    // the client was not started. The record is used up, so a second restart
    // in the same test leaves its own.
    std::vector<std::string> RestartedClientArgs() {
        // Without this wait a missing file could also mean a client that has not written yet.
        WaitForStartedChildren();
        const std::filesystem::path record = Env.Dir().Path() / "client-args";
        if (!std::filesystem::exists(record))
            return {};
        std::vector<std::string> args = ReadArgs(record);
        std::filesystem::remove(record);
        return args;
    }

    // Must stay the first member: the initializers below build their paths from it, and it is
    // destroyed after them.
    UserEnv Env;
    ScopedEnv ArgsFile{"CU_ARGS_FILE", Env.Dir() / "client-args"};
    ScopedEnv RestartWait{"CU_RESTART_WAIT_MS", "1"};
    ScopedEnv ParentWait{"CU_PARENT_WAIT_MS", "10"};
    std::filesystem::path ProgramDir = Env.Dir().Path() / "program";
    std::shared_ptr<TRecordingMessages> Messages = std::make_shared<TRecordingMessages>();
    std::shared_ptr<TRecordingProgFactory> Progress = std::make_shared<TRecordingProgFactory>();
    std::shared_ptr<TTestEngine> Engine = std::make_shared<TTestEngine>();
};

} // namespace cu::test
