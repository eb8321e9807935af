/*
 * Wraps the dynamic loader so that a library that cannot be opened, or a symbol that cannot be
 * found, becomes an EOSError with the loader's own text. Handles are returned raw, and it is up to
 * the caller to pass them to loader::Close.
 */
#include "platform/ModuleLoader.h"

#include "platform/FileSystem.h"
#include "platform/PluginLibrary.h"

#include <dlfcn.h>
#include <filesystem>

namespace cu {
namespace {

std::string LoaderError(const std::string& fallback) {
    // Reading the message also clears it, so it is fetched once and kept. The callers clear older
    // text before their own call.
    const char* e = ::dlerror();
    return e != nullptr ? std::string(e) : fallback;
}

} // namespace

std::string loader::ModuleKey(const std::string& path) {
    // "./a.dll" and "/dir/a.dll" are one file.
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : p.string();
}

void* loader::Open(const std::string& path) {
    // A bare name would make the loader search the library path instead of
    // taking the file meant.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    ::dlerror();
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        throw EOSError(LoaderError(path + ": cannot be loaded"), 0);
    return h;
}

void* loader::OpenSystem(const std::string& name) {
    ::dlerror();
    // The name goes through unchanged, so a bare one is looked up on the library search path,
    // unlike in Open.
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        throw EOSError(LoaderError(name + ": cannot be loaded"), 0);
    return h;
}

void loader::Close(void* module) {
    ::dlclose(module);
}

void* PluginSymbol(void* module, const char* name) {
    ::dlerror();
    void* sym = ::dlsym(module, name);
    if (sym == nullptr)
        throw EOSError(LoaderError(std::string("undefined symbol: ") + name), 0);
    return sym;
}

} // namespace cu
