#include "platform/ModuleLoader.h"

#include "platform/FileSystem.h"
#include "platform/PluginLibrary.h"
#include "platform/TextCase.h"
#include "platform/win32/WinApi.h"

namespace cu {

std::string loader::ModuleKey(const std::string& path) {
    // "a.dll", ".\A.DLL" and "C:/dir/a.dll" are one file: names ignore case.
    return LowerCaseText(Narrow(win::LongPath(path)));
}

void* loader::Open(const std::string& path) {
    // The full path keeps the loader from searching for a bare name; the
    // altered search order finds the plug-in's own dependencies beside it.
    HMODULE h =
        ::LoadLibraryExW(win::LongPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (h == nullptr) {
        const DWORD err = ::GetLastError();
        throw EOSError(path + ": cannot be loaded: " + win::ErrorText(err), static_cast<int>(err));
    }
    return h;
}

void* loader::OpenSystem(const std::string& name) {
    HMODULE h = ::LoadLibraryExW(Widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (h == nullptr) {
        const DWORD err = ::GetLastError();
        throw EOSError(name + ": cannot be loaded: " + win::ErrorText(err), static_cast<int>(err));
    }
    return h;
}

void loader::Close(void* module) {
    ::FreeLibrary(static_cast<HMODULE>(module));
}

void* PluginSymbol(void* module, const char* name) {
    FARPROC sym = ::GetProcAddress(static_cast<HMODULE>(module), name);
    if (sym == nullptr)
        throw EOSError(std::string("undefined symbol: ") + name,
                       static_cast<int>(::GetLastError()));
    return reinterpret_cast<void*>(sym);
}

} // namespace cu
