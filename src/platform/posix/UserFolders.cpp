/*
 * Finds the user's data, runtime and temporary folders from environment variables, falling back to
 * fixed places where one is unset or relative. Only the runtime fallback and CreatePrivateTempDir
 * create anything; the other paths are returned whether or not they exist.
 */
#include "platform/UserFolders.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cu {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG treats relative values as unset.
std::filesystem::path AbsoluteEnv(const char* name) {
    std::filesystem::path p = Env(name);
    return p.is_absolute() ? p : std::filesystem::path();
}

} // namespace

std::filesystem::path UserDataDir() {
    if (auto p = AbsoluteEnv("XDG_DATA_HOME"); !p.empty())
        return p;
    const std::filesystem::path home = AbsoluteEnv("HOME");
    if (home.empty())
        throw Exception("No per-user data folder: neither XDG_DATA_HOME nor HOME is set");
    return home / ".local" / "share";
}

std::filesystem::path UserRuntimeDir() {
    if (auto p = AbsoluteEnv("XDG_RUNTIME_DIR"); !p.empty())
        return p;
    const uid_t uid = getuid();
    const std::filesystem::path dir = "/tmp/cu-runtime-" + std::to_string(uid);
    // An existing folder is accepted here because an earlier run may have made it; the checks
    // below decide whether it will do.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception("Cannot create the runtime folder " + dir.string() + ": " +
                        std::strerror(errno));
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails S_ISDIR even if it leads to a proper
    // folder. Mode 0700 passes, while 0755 leaves 055 under the mask and is refused.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 077) != 0)
        throw Exception("The runtime folder " + dir.string() +
                        " is not a private folder of this user");
    return dir;
}

std::filesystem::path TempDir() {
    if (auto p = AbsoluteEnv("TMPDIR"); !p.empty())
        return p;
    return "/tmp";
}

std::vector<std::filesystem::path> ListOwnTempDirs(const std::string& prefix) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With `ec` given, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(TempDir(), ec)) {
        if (!entry.path().filename().string().starts_with(prefix))
            continue;
        struct stat st {};
        // Links and other users' folders are left out, and so is an entry that vanished after it
        // was listed.
        if (lstat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
            out.push_back(entry.path());
    }
    return out;
}

std::filesystem::path CreatePrivateTempDir(const std::string& prefix) {
    std::string templ = (TempDir() / (prefix + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's in place and creates the folder with mode
    // 0700, so `templ` is the result itself.
    if (!mkdtemp(templ.data()))
        throw Exception("Cannot create a temporary folder in " + TempDir().string() + ": " +
                        std::strerror(errno));
    return templ;
}

} // namespace cu
