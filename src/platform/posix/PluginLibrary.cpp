/*
 * Keeps a process-wide table of loaded plugin libraries, so that each file is opened once and can
 * be found or unloaded again by path. Load, find and unload all turn the path into the same kind
 * of key and use the table under one lock; symbols are looked up directly on the handle.
 */
#include "platform/PluginLibrary.h"

#include "platform/FileSystem.h"

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>

namespace cu {
namespace {

std::mutex ModulesLock;
std::map<std::string, void*> Modules;

// One key per file however it was named ("./a.dll", "/dir/a.dll").
std::string ModuleKey(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    // When the path cannot be resolved, its spelling as given serves as the key.
    return ec ? path : p.string();
}

std::string LoaderError(const std::string& fallback) {
    const char* e = ::dlerror();
    return e != nullptr ? std::string(e) : fallback;
}

} // namespace

void* LoadPluginModule(const std::string& path) {
    const std::string key = ModuleKey(path);
    // Held across dlopen as well, so two threads asking for one file cannot both load it.
    std::lock_guard<std::mutex> g(ModulesLock);
    if (auto it = Modules.find(key); it != Modules.end())
        return it->second;
    // A bare name would make the loader search the library path instead of
    // taking the file meant.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    ::dlerror();
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        throw EOSError(LoaderError(path + ": cannot be loaded"), 0);
    Modules.emplace(key, h);
    return h;
}

// Only looks in the table; null means not loaded, and nothing is loaded for it.
void* FindPluginModule(const std::string& path) {
    const std::string key = ModuleKey(path);
    std::lock_guard<std::mutex> g(ModulesLock);
    auto it = Modules.find(key);
    return it == Modules.end() ? nullptr : it->second;
}

void* PluginSymbol(void* module, const char* name) {
    ::dlerror();
    void* sym = ::dlsym(module, name);
    if (sym == nullptr)
        throw EOSError(LoaderError(std::string("undefined symbol: ") + name), 0);
    return sym;
}

// Loads are not counted: after two loads of one file, a single unload closes it and the handle
// held by both callers is no longer valid.
bool UnloadPluginModule(const std::string& path) {
    const std::string key = ModuleKey(path);
    void* h = nullptr;
    {
        std::lock_guard<std::mutex> g(ModulesLock);
        auto it = Modules.find(key);
        if (it == Modules.end())
            return false;
        h = it->second;
        Modules.erase(it);
    }
    ::dlclose(h);
    return true;
}

} // namespace cu
