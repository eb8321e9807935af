/*
 * Gives the run its own copy of the server-interface library in a private temporary folder and
 * clears away folders of updaters that have ended. The process id in the folder name links the
 * two: the constructor writes it and the sweep reads it back to see whether the owner still runs.
 * Failures to copy or delete do not stop the run.
 */
#include "updater/ServerLibraryCopy.h"

#include "lib/Log.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/UserFolders.h"
#include "updater/UpdaterHooks.h"

#include <charconv>
#include <cstring>

namespace fs = std::filesystem;

namespace cu {
namespace {

const char* const ServerLibraryName = "servintf.dll";
// Followed by the owner's process id and "-": a folder whose owner is gone
// is a leftover of a killed run.
const char* const LibraryCopyPrefix = "cu-updater-";

// The owner's process id in a copy folder's name; 0 when it has none.
int LibraryCopyOwner(const fs::path& dir) {
    // The name must begin with the prefix, which is cut off by length without being compared.
    const std::string name = PathText(dir.filename()).substr(std::strlen(LibraryCopyPrefix));
    int pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // "cu-updater-1234-x" gives 1234. The dash is required, so a name that ends after the digits
    // gives 0. Reading *end is valid even at the end of the text, where a std::string has its
    // terminating null.
    return ec == std::errc() && end != name.data() && *end == '-' && pid > 0 ? pid : 0;
}

} // namespace

void SweepLeftoverLibraryCopies() {
    for (const fs::path& dir : ListOwnTempDirs(LibraryCopyPrefix)) {
        const int owner = LibraryCopyOwner(dir);
        // Folders without a readable owner, this run's own and those of a live process are kept.
        // If a process id has been reused by another program, the folder stays until a later
        // sweep.
        if (owner == 0 || owner == CurrentProcessId() || ProcessHandle::Open(owner))
            continue;
        std::error_code ec;
        fs::remove_all(dir, ec);
        WriteLog("Removed the library copy of an updater that is gone: " + PathText(dir) +
                 (ec ? " (incomplete: " + ec.message() + ")" : std::string()));
    }
}

TLibraryCopy::TLibraryCopy(const std::string& programDir) {
    // Found whatever the letter case of its name on disk.
    const std::string original = KeyToNativePath(programDir, ServerLibraryName);
    // Without a library to copy both paths stay empty, Made() is false and the destructor has
    // nothing to do.
    if (!FileExists(original))
        return;
    try {
        FDir = CreatePrivateTempDir(LibraryCopyPrefix + std::to_string(CurrentProcessId()) + "-");
        const fs::path copy = FDir / PathOf(std::string(ServerLibraryName) + ".!!!");
        fs::copy_file(PathOf(original), copy, fs::copy_options::overwrite_existing);
        // Set only after the copy has succeeded, so Made() never reports a partial file.
        FPath = copy;
    } catch (const std::exception& e) {
        WriteLog("The server-interface library " + original +
                 " was not copied to the temporary folder: " + e.what());
        // A folder created before the failure is removed and forgotten, leaving the object as if
        // nothing had been made.
        std::error_code ec;
        if (!FDir.empty())
            fs::remove_all(FDir, ec);
        FDir.clear();
    }
}

TLibraryCopy::~TLibraryCopy() {
    if (FDir.empty())
        return;
    // Unload before deleting: Windows does not delete a library file that is still loaded.
    // Exceptions are swallowed because one leaving a destructor would end the program.
    try {
        if (!FPath.empty() && UpdaterHooks().UnloadLibrary)
            UpdaterHooks().UnloadLibrary(PathText(FPath));
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(FDir, ec);
}

std::string TLibraryCopy::Path() const {
    return PathText(FPath);
}

} // namespace cu
