#include "updater/ProgramRun.h"

#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "nserver/ServerException.h"
#include "nserver/UserErrorText.h"
#include "platform/FileSystem.h"
#include "platform/MainLoop.h"
#include "platform/SessionEnd.h"
#include "uiseam/AppMessageBox.h"
#include "updater/ServerLibraryCopy.h"
#include "updater/Switches.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"

#include <optional>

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

} // namespace

int TMainForm::Start() {
    InitLogDir();
    if (!AcquireUpdaterMutex())
        return 0;
    SetAppTitle("Обновление клиентской части");

    TUpdaterHooks& hooks = UpdaterHooks();
    const std::string programDir = GetProgramDir();
    if (hooks.PrepareClientStart)
        hooks.PrepareClientStart(programDir + ClientExeName);
    WriteLog("Updater is starting..");

    SweepLeftoverLibraryCopies();
    TLibraryCopy libraryCopy(programDir);
    if (libraryCopy.Made() && hooks.RegisterLibraryClasses)
        hooks.RegisterLibraryClasses(libraryCopy.Path());

    bool interactive = !ParamExists("/UPDATEMODE");

    if (!FileExists(ClientIniPath)) {
        ENError e("Не найден файл параметров \"" + ClientIniPath + "\"", "");
        LogException(e);
        throw e;
    }

    if (hooks.InitServer)
        hooks.InitServer();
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
        // A reaction to the end of the session that is still queued (an
        // unattended run serves no loop of its own) runs before the end.
        MainLoop().pump();
        WriteLog("Updater finished");
    }
    return exitCode;
}

} // namespace cu
