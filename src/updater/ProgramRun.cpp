#include "updater/ProgramRun.h"

#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "nserver/ServerException.h"
#include "nserver/UserErrorText.h"
#include "platform/FileSystem.h"
#include "platform/MainLoop.h"
#include "platform/SessionEnd.h"
#include "uiseam/AppMessageBox.h"
#include "updater/ClientEnvironment.h"
#include "updater/ServerLibraryCopy.h"
#include "updater/Switches.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"

#include <optional>
#include <string>

namespace cu {
namespace {

// Closes the session on every way out once it was set up.
class TSessionClose {
public:
    ~TSessionClose() {
        WriteLog("Connection closing...");
        try {
            if (UpdaterHooks().DoneServer)
                UpdaterHooks().DoneServer();
        } catch (const std::exception& e) {
            LogException(e);
        }
        WriteLog("Connection close: ok");
    }
};

int RunMainForm() {
    if (SessionEnding()) {
        WriteLog("The session ends: the settings window is not opened");
        return 0;
    }
    TUpdaterHooks& hooks = UpdaterHooks();
    if (hooks.RunMainForm) {
        hooks.RunMainForm();
        return 0;
    }
    // Text mode has no settings window.
    WriteLog("The settings window is not available");
    ShowAppMessage("Окно настроек обновления доступно только на графическом экране.\r\r"
                   "Запустите программу на графическом экране или обновление из клиента "
                   "(ключ /UPDATEMODE).",
                   MB_ICONERROR);
    return ExitNoSettingsWindow;
}

// A settings file that cannot be read (the registry hive, the client ini
// file) ends the program before anything else could log it.
template <class F> void LoggedOnFailure(F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        LogException(e);
        throw;
    }
}

// Whoever started an unattended run (the client, a deployment script) learns
// from the exit code whether the folder is up to date: a run that failed, or
// gave up on a lost connection, is not a success even though the client was
// started again. The end of the user's session is a silent end.
// `updated`: an update of this run succeeded (from the settings window, after
// a failed connection, too).
int UnattendedExitCode(int exitCode, bool unattended, bool updated) {
    if (exitCode != 0 || !unattended || updated || SessionEnding())
        return exitCode;
    WriteLog("The update did not complete: exit code " + std::to_string(ExitUpdateFailed));
    return ExitUpdateFailed;
}

} // namespace

int TMainForm::Start() {
    InitLogDir();
    if (!AcquireUpdaterMutex())
        return 0;
    SetAppTitle("Обновление клиентской части");

    TUpdaterHooks& hooks = UpdaterHooks();
    const std::string programDir = GetProgramDir();
    if (hooks.PrepareClientStart)
        LoggedOnFailure([&] { hooks.PrepareClientStart(programDir + ClientExeName); });
    WriteLog("Updater is starting..");

    SweepLeftoverLibraryCopies();
    TLibraryCopy libraryCopy(programDir);
    if (libraryCopy.Made() && hooks.RegisterLibraryClasses)
        hooks.RegisterLibraryClasses(libraryCopy.Path());

    bool interactive = !ParamExists("/UPDATEMODE");
    // The restart of the client takes "/UPDATEMODE" off the switches.
    const bool unattended = !interactive;
    const int updatesBefore = SucceededUpdates();

    if (!FileExists(ClientIniPath)) {
        ENError e("Не найден файл параметров \"" + ClientIniPath + "\"", "");
        LogException(e);
        throw e;
    }

    if (hooks.InitServer)
        LoggedOnFailure(hooks.InitServer);
    int exitCode = 0;
    {
        TSessionClose sessionClose;
        try {
            if (!hooks.OpenServer)
                throw Exception("The application server session is not available");
            hooks.OpenServer();
        } catch (const EAbort&) {
            // The user declined a question on the way: nothing more to say.
            WriteLog("Connection attempt aborted");
            interactive = true;
        } catch (const std::exception& e) {
            // The server's answer is in the log; the user reads its message.
            LogException(e);
            ShowAppMessage(std::string("Не удалось подключиться к серверу приложения.") + "\r\r" +
                               ErrorText(e),
                           MB_ICONERROR);
            interactive = true;
        }
        ShowProgress = true;

        if (interactive) {
            exitCode = RunMainForm();
        } else {
            try {
                RunUpdate(false);
            } catch (...) {
                exitCode = RunMainForm();
            }
        }
        exitCode = UnattendedExitCode(exitCode, unattended, SucceededUpdates() > updatesBefore);
        // A reaction to the end of the session that is still queued (an
        // unattended run serves no loop of its own) runs before the end.
        MainLoop().pump();
        FinishSessionEnd();
        WriteLog("Updater finished");
    }
    return exitCode;
}

} // namespace cu
