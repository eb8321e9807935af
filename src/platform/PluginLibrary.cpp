/*
 * Keeps one process-wide table from module key to loader handle, guarded by a lock. Loading,
 * finding and unloading derive the key the same way, so they agree on the entry.
 */
#include "platform/PluginLibrary.h"

#include "platform/FileSystem.h"
#include "platform/ModuleLoader.h"
#include "platform/Process.h"

#include <map>
#include <mutex>

namespace cu {
namespace {

std::mutex ModulesLock;
std::map<std::string, void*> Modules;

} // namespace

void* LoadPluginModule(const std::string& path) {
    const std::string key = loader::ModuleKey(path);
    std::lock_guard<std::mutex> g(ModulesLock);
    if (auto it = Modules.find(key); it != Modules.end())
        return it->second;
    // Opened under the lock, so two threads cannot both open the same file; if this throws,
    // nothing is recorded and a later call tries again.
    void* h = loader::Open(path);
    Modules.emplace(key, h);
    return h;
}

void* FindPluginModule(const std::string& path) {
    const std::string key = loader::ModuleKey(path);
    std::lock_guard<std::mutex> g(ModulesLock);
    auto it = Modules.find(key);
    return it == Modules.end() ? nullptr : it->second;
}

bool UnloadPluginModule(const std::string& path) {
    const std::string key = loader::ModuleKey(path);
    void* h = nullptr;
    {
        std::lock_guard<std::mutex> g(ModulesLock);
        auto it = Modules.find(key);
        if (it == Modules.end())
            return false;
        h = it->second;
        Modules.erase(it);
    }
    // The entry is already gone, so no later lookup returns this handle.
    loader::Close(h);
    return true;
}

std::string FindProgramModule(const std::string& fileName, const std::string& installedDir) {
    for (const std::string& folder : {ExtractFileDir(ExecutablePath()), installedDir})
        if (const std::string path = JoinPath(folder, fileName); FileExists(path))
            return path;
    return {};
}

} // namespace cu
