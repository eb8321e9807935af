#include "lib/Log.h"

#include "lib/ProductVars.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/SessionEnd.h"
#include "platform/UserFolders.h"
#include "uiseam/AppMessageBox.h"
#include "uiseam/UiSlot.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace cu {
namespace {

std::string TimeStamp() {
    const std::tm local = LocalTimeNow();
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &local);
    return buf;
}

// Lines written before the log had a folder, in order.
std::mutex PendingLock;
std::vector<std::string> Pending;
constexpr size_t MaxPending = 16;

} // namespace

std::string GetAppDataDir() {
    // Like the per-user folder lookup it stands for, only the per-user data
    // folder itself is created here; the product's folder is the caller's.
    const std::filesystem::path base = UserDataDir();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    if (ec)
        throw Exception("Cannot create the per-user data folder " + PathText(base) + ": " +
                        ec.message());
    return JoinPath(PathText(base / PathOf(ProductDir)), "");
}

void InitLogDir() {
    LogDir = JoinPath(GetAppDataDir() + "ClientLog", "");
    std::error_code ec;
    std::filesystem::create_directories(PathOf(LogDir), ec);
    std::vector<std::string> pending;
    {
        std::lock_guard guard(PendingLock);
        pending.swap(Pending);
    }
    for (const std::string& line : pending)
        WriteLog(line);
}

void WriteLogOnceReady(const std::string& text) noexcept {
    try {
        {
            std::lock_guard guard(PendingLock);
            if (LogDir.empty()) {
                if (Pending.size() < MaxPending)
                    Pending.push_back(text);
                return;
            }
        }
        WriteLog(text);
    } catch (...) {
    }
}

std::string LogFilePath() {
    return LogDir + (LogSuffix.empty() ? "YulBoot.log" : "YulBoot_" + LogSuffix + ".log");
}

void WriteLog(const std::string& text, bool rewrite) noexcept {
    try {
        // Before InitLogDir (a plug-in library's own copy of the log, a test
        // that never set one up) there is no log: the line must not land in
        // whatever the working folder happens to be.
        if (LogDir.empty())
            return;
        // Opening for append creates a missing file, but never a missing folder:
        // a deleted log folder drops the line.
        std::ofstream out(PathOf(LogFilePath()),
                          std::ios::binary | (rewrite ? std::ios::trunc : std::ios::app));
        if (!out)
            return;
        out << TimeStamp() << ' ' << text << "\r\n";
    } catch (...) {
    }
}

std::string ExceptionClassName(const std::exception& e) {
    if (auto* ce = dynamic_cast<const Exception*>(&e))
        return ce->ClassName();
    return "Exception";
}

void LogException(const std::exception& e) noexcept {
    try {
        WriteLog(ExceptionClassName(e) + ": " + e.what());
    } catch (...) {
    }
}

int ShowAppMessage(const std::string& text, int flags) {
    if (SessionEnding()) {
        // No window may open any more; the log keeps what it would have said.
        WriteLog("Not shown, the session ends: " + text);
        return IDOK;
    }
    return UiSlot<IAppMessageBox>::Get()->Show(AppTitle(), text, flags);
}

} // namespace cu
