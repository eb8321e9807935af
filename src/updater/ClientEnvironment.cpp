/*
 * Sets up the names, paths and reactions a client process needs before its own work.
 * PrepareClientStart fixes the order: the ini path before the library list read from it, the
 * instance paths before the guard that builds its names from them, and RegistryRoot before the
 * updater parameters. A second instance's request and the end of the session come in through
 * callbacks that only post to the main loop, so the reactions run on its thread. The state is
 * process-wide; the bring-to-front handler is kept under a lock, and DoneClientStart ends the
 * listening at exit.
 */
#include "updater/ClientEnvironment.h"

#include "lib/FileVersionInfo.h"
#include "lib/Log.h"
#include "lib/PluginClasses.h"
#include "lib/ProductVars.h"
#include "lib/StringUtils.h"
#include "nserver/ClientIniParams.h"
#include "platform/FileSystem.h"
#include "platform/InstanceChannel.h"
#include "platform/MainLoop.h"
#include "platform/NamedMutex.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SessionEnd.h"
#include "platform/TextCase.h"
#include "uiseam/AllWindows.h"
#include "updater/Switches.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdaterSettings.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace cu {

std::string InstanceMutexName;
std::string BringToFrontMessage;

namespace {

std::function<void()> ShutdownCallback;
std::mutex gHandlerLock;
std::function<void()> gBringToFront;
std::unique_ptr<TInstanceChannel> gChannel;
// The instance mutex once IsClientRunning(true) took it; held to the end.
std::unique_ptr<NamedMutex> gInstanceMutex;

// The current folder changed for a while, put back on every way out.
class TCurrentDirectory {
public:
    explicit TCurrentDirectory(const std::string& dir)
        : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(PathOf(dir));
    }
    ~TCurrentDirectory() {
        // The error goes into ec, as an exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::current_path(FPrevious, ec);
    }
    TCurrentDirectory(const TCurrentDirectory&) = delete;
    TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

private:
    std::filesystem::path FPrevious;
};

std::string VersionKey(const std::string& base, uint32_t major, uint32_t minor) {
    return base + JoinNames(std::to_string(major) + "." + std::to_string(minor), RegName) + "\\";
}

} // namespace

std::string JoinNames(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + "_" + b;
}

void PrepareClientStart(const std::string& clientExePath, std::function<void()> shutdownCallback) {
    ShutdownCallback = std::move(shutdownCallback);
    const std::string programDir = JoinPath(ExtractFileDir(clientExePath), "");
    ClientIniPath = ParamValue("/INI", programDir + ClientIniPath);
    if (LowerCaseText(ExtractFileName(ExecutablePath())) != ExecutableName("updater"))
        RegisterOcxLibraries(programDir);
    InitInstancePaths(clientExePath);
    InitInstanceGuard();
    TUpdaterParams::Init();
    InitProductInfo();
}

void RegisterOcxLibraries(const std::string& programDir) {
    std::vector<std::string> items;
    if (FileExists(ClientIniPath))
        items = SplitDelimitedText(Trim(GetClientIniValue("LibPath")), ';');
    if (items.empty()) {
        RegisterTypeLibFolder(programDir, "*.ocx");
        return;
    }
    // Each item is a mask relative to the program folder.
    TCurrentDirectory inProgramDir(programDir);
    // The masks go in with an empty folder name, so they count from the current folder set above;
    // empty items are skipped.
    for (const std::string& item : items)
        if (!item.empty())
            RegisterTypeLibFolder("", item);
}

void InitInstancePaths(const std::string& clientExePath) {
    InstancePrefix = ParamValue("/PREFIX", "");
    CacheName = JoinNames(InstancePrefix, ParamValue("/CACHE", ""));
    RegName = JoinNames(InstancePrefix, ParamValue("/REGNAME", ""));
    // RegistryRoot is extended in place, so this is to run once: a second run would build on the
    // versioned key.
    const std::string base = RegistryRoot;

    TFileVersionInfo info;
    info.Init(PathOf(clientExePath).lexically_normal());
    TVSFixedFileInfo fixed;
    if (info.GetFixedInfo(fixed)) {
        // The high word is the major number and the low word the minor: 0x00030002 is 3.2.
        const uint32_t major = fixed.dwFileVersionMS >> 16;
        const uint32_t minor = fixed.dwFileVersionMS & 0xFFFF;
        RegistryRoot = VersionKey(base, major, minor);
        TRegistry reg;
        // A first run of 3.2 copies the settings of 3.1 or, if that key is missing, of 3.0; 3.1
        // looks at 3.0 alone. A version with minor 0 starts without a copy.
        if (!reg.KeyExists(RegistryRoot) && minor != 0) {
            std::string prev = VersionKey(base, major, minor - 1);
            if (!reg.KeyExists(prev) && minor > 1)
                prev = VersionKey(base, major, minor - 2);
            if (reg.CopyKey(prev, RegistryRoot))
                WriteLog("Settings carried over from " + prev + " to " + RegistryRoot);
        }
    } else {
        RegistryRoot = base + (RegName.empty() ? "" : "_" + RegName + "\\");
    }
    LogSuffix = InstancePrefix;
}

void InitInstanceGuard() {
    std::string instance = ProductDir + "_" + InstancePrefix;
    // Windows keeps the backslash in object names for namespaces, so "A\B" with the prefix "x"
    // becomes "A_B_x".
    for (char& c : instance)
        if (c == '\\')
            c = '_';
    InstanceMutexName = "Orvant Soft Mutex: " + instance;
    BringToFrontMessage = TInstanceChannel::Address(InstanceMutexName);
    // The listener posts to the main loop, so it must stop before the loop
    // goes at exit: a handler registered after the loop exists runs first.
    static const bool stopAtExit = (MainLoop(), std::atexit(DoneClientStart) == 0);
    (void)stopAtExit;
    // Dropped first, as the assignment alone would start the new listener before the old one is
    // destroyed.
    gChannel.reset();
    gChannel = TInstanceChannel::Listen(InstanceMutexName, [](const std::string& request) {
        if (request == kBringToFrontRequest)
            MainLoop().post(BringToFront);
    });
    WatchSessionEnd([] { MainLoop().post(OnSessionEnd); });
}

void BringToFront() {
    std::function<void()> handler;
    {
        // The handler is copied under the lock and run outside it: one that called
        // SetBringToFrontHandler would otherwise lock a mutex its own thread holds.
        std::lock_guard lock(gHandlerLock);
        handler = gBringToFront;
    }
    WriteLog("Bring-to-front request received");
    if (handler)
        handler();
}

namespace {
std::atomic<bool> gSessionEndRan{false};
} // namespace

void OnSessionEnd() {
    // Set before anything else, so a FinishSessionEnd called from the shutdown callback does not
    // start the reaction again.
    gSessionEndRan = true;
    WriteLog("System shutdown signal received.");
    // Marked already when the signal came; a direct call marks it too.
    MarkSessionEnding();
    if (ShutdownCallback)
        ShutdownCallback();
    // Every wait on a window returns; a running update stops at its next
    // step and rolls back as it unwinds (see TProgForm::SetStatus).
    CloseAllWindows();
    WriteLog(ProductDir + " Client " + TFileVersionInfo::GetExeVerStr(true) +
             " successfully quitted.");
    MainLoop().quit();
}

void FinishSessionEnd() {
    if (SessionEnding() && !gSessionEndRan)
        OnSessionEnd();
}

bool IsClientRunning(bool take) {
    // Returns before the mutex is touched, so such an instance takes none even with `take`.
    if (ParamExists("/INSTANCE"))
        return false;
    if (NamedMutex::Exists(InstanceMutexName))
        return true;
    if (!take)
        return false;
    std::unique_ptr<NamedMutex> owner;
    // Another instance may take the name after the test above, so only Created counts as ours; a
    // failed creation also answers true.
    if (NamedMutex::Create(InstanceMutexName, owner) != NamedMutex::CreateResult::Created)
        return true;
    gInstanceMutex = std::move(owner);
    return false;
}

void InitProductInfo() {
    TFileVersionInfo info;
    info.Init({});
    ProductTitle = info.GetStrInfo("ProductName") + " " + info.GetVerStr(true);
    // Numbers and times are written the same way whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
}

void SetBringToFrontHandler(std::function<void()> handler) {
    std::lock_guard lock(gHandlerLock);
    gBringToFront = std::move(handler);
}

// InitInstanceGuard also registers this to run at exit; a repeated call finds nothing left to do.
// The instance mutex stays held.
void DoneClientStart() {
    gChannel.reset();
    InstanceMutexName.clear();
}

} // namespace cu
