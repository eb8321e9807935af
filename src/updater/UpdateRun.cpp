/*
 * Carries one updater run from the wait for the old client to its restart. RunUpdate wraps the
 * steps: wait for the parent process, settle the update kind, turn it into a source path, and let
 * the engine chosen by that path do the work. The steps report trouble by throwing, and RunUpdate
 * alone decides whether to show it, raise it again or restart the client. Everything the run needs
 * from the rest of the program comes through UpdaterHooks, where an empty hook means the part is
 * absent.
 */
#include "updater/UpdateRun.h"

#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "nserver/UserErrorText.h"
#include "platform/FileSystem.h"
#include "platform/MainLoop.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/SessionEnd.h"
#include "uiseam/AppMessageBox.h"
#include "uiseam/ProgressWindow.h"
#include "updater/Switches.h"
#include "updater/UpdaterHooks.h"
#include "updater/WaitTimes.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace cu {

bool ShowProgress = false;

namespace {

std::unique_ptr<NamedMutex> GUpdaterMutex;
int GSucceededUpdates = 0;

const char* const UpdateCaption = "Обновление файлов программы";
const char* const WaitingForClient = "Ожидание завершения клиента";

// Decimal text to integer; anything else is a conversion error.
int StrToInt(const std::string& text) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // from_chars stops at the first character it cannot use, so "12a" leaves ptr before end and is
    // refused rather than read as 12. Leading blanks and a plus sign fail too; a minus is
    // accepted.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw Exception("'" + text + "' is not a valid integer value");
    return v;
}

// An empty result is an answer, not an error: CreateEngine takes it as "use the application
// server". Kinds other than 1 and 4 end there, and so does kind 1 when no share path is set.
std::string SourcePath(int kind) {
    TUpdaterHooks& hooks = UpdaterHooks();
    if (kind == 1)
        return hooks.SharePath ? hooks.SharePath() : std::string();
    if (kind != 4)
        return std::string();
    std::string path = ParamValue("/UPDATESHAREPATH", "");
    // The search among the share folders runs only outside update mode. With "/UPDATEMODE" the
    // path has to come in "/UPDATESHAREPATH", or the run goes to the server.
    if (path.empty() && !ParamExists("/UPDATEMODE") && hooks.LookupPath)
        path = hooks.LookupPath(hooks.ExPathes ? hooks.ExPathes() : std::string(), false);
    return path;
}

// The path, not the kind, picks the engine; the kind only tells the share engine whether its
// folder came from kind 4.
std::shared_ptr<IUpdateEngine> CreateEngine(const std::string& sourcePath, int kind) {
    TUpdaterHooks& hooks = UpdaterHooks();
    std::shared_ptr<IUpdateEngine> engine;
    if (sourcePath.empty()) {
        if (!hooks.CreateServerEngine)
            throw Exception("Updating from the application server is not available");
        engine = hooks.CreateServerEngine();
    } else {
        if (!hooks.CreateShareEngine)
            throw Exception("Updating from a shared folder is not available");
        engine = hooks.CreateShareEngine(sourcePath, kind == 4);
    }
    if (!engine)
        throw Exception("No update engine was created");
    return engine;
}

void UpdateWith(IUpdateEngine& engine) {
    // Stands outside the try block: when BeginUpdate itself throws, EndUpdate is not called.
    engine.BeginUpdate();
    try {
        std::vector<std::string> names = engine.GetResourceNames();
        if (auto it = std::find(names.begin(), names.end(), "UPDATER"); it != names.end())
            names.erase(it);
        engine.UpdateFiles(names);
    } catch (...) {
        // The first failure is the one to report; one from closing the
        // engine after it would only hide it.
        try {
            engine.EndUpdate();
        } catch (...) {
        }
        throw;
    }
    engine.EndUpdate();
}

// The client comes back after the update, failed or not, except when the
// user's session ends: nothing may be started then.
void RestartUnlessSessionEnds() {
    if (SessionEnding())
        WriteLog("The session ends: the client is not started");
    else
        RestartClient();
}

void RunUpdateSteps(bool interactive) {
    WriteLog("Controller stopping...");
    // Comes before anything else so that the parent has ended by the time an engine touches the
    // program files.
    WaitForParent();

    TUpdaterHooks& hooks = UpdaterHooks();
    const std::string kindText = ParamValue("/UPDATEKIND", "");
    if (!kindText.empty() && !interactive) {
        // Stored before the UpdateKind hook is asked below, so a hook that reads the stored value
        // sees this run's switch. Text that is not a number ends the run here, before any file is
        // changed.
        const int stored = StrToInt(kindText);
        if (hooks.StoreUpdateKind)
            hooks.StoreUpdateKind(stored);
    }
    const int kind = hooks.UpdateKind ? hooks.UpdateKind() : 0;
    const std::string sourcePath = SourcePath(kind);
    WriteLog("Update kind: " + std::to_string(kind));

    std::shared_ptr<IUpdateEngine> engine = CreateEngine(sourcePath, kind);
    UpdateWith(*engine);

    if (interactive)
        ShowAppMessage("Процесс обновления завершен", MB_ICONINFORMATION);
    // Reached only after a successful update; the restart after a failure is made by the handlers
    // in RunUpdate.
    if (ParamExists("/UPDATEMODE"))
        RestartUnlessSessionEnds();
}

} // namespace

bool AcquireUpdaterMutex() {
    std::unique_ptr<NamedMutex> mutex;
    if (NamedMutex::Create(UpdaterMutexName, mutex) != NamedMutex::CreateResult::Created)
        return false;
    GUpdaterMutex = std::move(mutex);
    return true;
}

void ReleaseUpdaterMutex() {
    GUpdaterMutex.reset();
}

std::string GetProgramDir() {
    const std::string& dir = UpdaterHooks().ProgramDir;
    if (!dir.empty())
        return JoinPath(dir, "");
    return JoinPath(ExtractFileDir(ExecutablePath()), "");
}

int SucceededUpdates() {
    return GSucceededUpdates;
}

// In update mode a failed run returns normally, so a caller learns the outcome from
// SucceededUpdates, not from the absence of an exception.
void RunUpdate(bool interactive) {
    try {
        RunUpdateSteps(interactive);
        ++GSucceededUpdates;
    } catch (const EAbort&) {
        // An end the session asked for is no failure of the update.
        if (SessionEnding())
            ++GSucceededUpdates;
        // The user declined, a reaction dealt with the error, or the session
        // ends: no message.
        WriteLog("Update aborted");
        if (!ParamExists("/UPDATEMODE"))
            throw;
        RestartUnlessSessionEnds();
    } catch (const std::exception& e) {
        const std::string text = "Ошибка в процессе обновления. \n\rТекст ошибки: " + ErrorText(e);
        WriteLog(text);
        ShowAppMessage(text, MB_ICONERROR);
        if (!ParamExists("/UPDATEMODE"))
            throw;
        RestartUnlessSessionEnds();
    }
}

void WaitForParent() {
    const int pid = StrToInt(ParamValue("/ROOTPROCESS", "0"));
    if (pid == 0)
        return;
    std::unique_ptr<ProcessHandle> process = ProcessHandle::Open(pid);
    // A process that cannot be opened is taken to have ended already.
    if (!process)
        return;

    const TWaitTimes times = WaitTimes();
    std::unique_ptr<TProgForm> form = TProgForm::Create();
    form->SetCaption(UpdateCaption);
    form->SetStatusText(WaitingForClient);
    form->SetMax(times.ParentWaits);
    form->SetStep(1);
    form->Show();

    ProcessHandle::WaitResult result;
    // The loop has no counter of its own: it relies on SetStatus moving the form's position by the
    // step of 1. With ParentWaits at 10 and ParentWaitMs at 500 it would give up after about five
    // seconds.
    do {
        result = process->Wait(times.ParentWaitMs);
        form->SetStatus(WaitingForClient);
    } while (result == ProcessHandle::WaitResult::TimedOut && form->Position() < times.ParentWaits);

    // Catches a failed wait as well as a timeout.
    if (result != ProcessHandle::WaitResult::Ended)
        throw Exception("Не дождались завершения родительского процесса");
}

void RestartClient() {
    const TWaitTimes times = WaitTimes();
    TUpdaterHooks& hooks = UpdaterHooks();
    // Gives a client that is still running time to go, but does not insist: when the tries run
    // out, the start below is attempted anyway.
    for (int i = 0; i < times.RestartTries; ++i) {
        MainLoop().pump();
        if (!hooks.IsClientRunning || !hooks.IsClientRunning())
            break;
        SleepMs(times.RestartWaitMs);
        for (int k = 0; k < 101; ++k)
            MainLoop().pump();
    }

    // Has to precede ParamLine, or the new client would be handed the switch too.
    ParamRemove("/UPDATEMODE");
    const std::string line = ParamLine() + " " + "/AFTERUPDATE";
    const std::string exe = GetProgramDir() + ClientExeName;
    // The client's start is not waited for; a failure is only worth a log line.
    if (StartProcess(exe, line) == 0)
        WriteLog("Cannot start " + exe);
}

} // namespace cu
