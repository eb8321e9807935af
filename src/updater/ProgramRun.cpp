#include "updater/ProgramRun.h"

#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "nserver/ServerException.h"
#include "nserver/UserErrorText.h"
#include "platform/FileSystem.h"
#include "platform/MainLoop.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/SessionEnd.h"
#include "platform/UserFolders.h"
#include "uiseam/AppMessageBox.h"
#include "updater/Switches.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace cu {
namespace {

const char* const ServerLibraryName = "servintf.dll";
// Followed by the owner's process id and "-": a folder whose owner is gone
// is a leftover of a killed run.
const char* const LibraryCopyPrefix = "cu-updater-";

// The owner's process id in a copy folder's name; 0 when it has none.
int LibraryCopyOwner(const fs::path& dir) {
    const std::string name = PathText(dir.filename()).substr(std::strlen(LibraryCopyPrefix));
    int pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return ec == std::errc() && end != name.data() && *end == '-' && pid > 0 ? pid : 0;
}

// A killed updater never deletes its copy: remove those of this user's
// updaters that are no longer running.
void SweepLeftoverLibraryCopies() {
    for (const fs::path& dir : ListOwnTempDirs(LibraryCopyPrefix)) {
        const int owner = LibraryCopyOwner(dir);
        if (owner == 0 || owner == CurrentProcessId() || ProcessHandle::Open(owner))
            continue;
        std::error_code ec;
        fs::remove_all(dir, ec);
        WriteLog("Removed the library copy of an updater that is gone: " + PathText(dir) +
                 (ec ? " (incomplete: " + ec.message() + ")" : std::string()));
    }
}

// The temporary copy of the server-interface library: made at start so the
// original can be replaced during the update; unloaded and deleted at the end
// whatever happened. A copy that cannot be made (a full or unwritable
// temporary folder) is logged and the run goes on without it: only the ORB
// transport needs it, and an update over HTTP must not be stopped by it.
class TLibraryCopy {
public:
    explicit TLibraryCopy(const std::string& programDir) {
        // Found whatever the letter case of its name on disk.
        const std::string original = KeyToNativePath(programDir, ServerLibraryName);
        if (!FileExists(original))
            return;
        try {
            FDir =
                CreatePrivateTempDir(LibraryCopyPrefix + std::to_string(CurrentProcessId()) + "-");
            const fs::path copy = FDir / (std::string(ServerLibraryName) + ".!!!");
            fs::copy_file(PathOf(original), copy, fs::copy_options::overwrite_existing);
            FPath = copy;
        } catch (const std::exception& e) {
            WriteLog("The server-interface library " + original +
                     " was not copied to the temporary folder: " + e.what());
            std::error_code ec;
            if (!FDir.empty())
                fs::remove_all(FDir, ec);
            FDir.clear();
        }
    }

    ~TLibraryCopy() {
        if (FDir.empty())
            return;
        try {
            if (!FPath.empty() && UpdaterHooks().UnloadLibrary)
                UpdaterHooks().UnloadLibrary(PathText(FPath));
        } catch (...) {
        }
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    TLibraryCopy(const TLibraryCopy&) = delete;
    TLibraryCopy& operator=(const TLibraryCopy&) = delete;

    bool Made() const { return !FPath.empty(); }
    std::string Path() const { return PathText(FPath); }

private:
    fs::path FDir;
    fs::path FPath;
};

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
