/*
 * Keeps two in-memory tables, class name to GUID and GUID to library file, and creates plug-in
 * objects from them. Registration loads a library, reads its self-description and fills both
 * tables; creation goes from name to GUID to file and then asks that file's class factory for the
 * object. A GUID without a recorded file is looked up in the machine-wide registration, but a name
 * is not, so its library has to be registered first. One mutex guards both tables and is not held
 * while library code runs.
 */
#include "lib/PluginClasses.h"

#include "lib/Log.h"
#include "platform/FileMask.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/PluginLibrary.h"
#include "platform/Registry.h"
#include "platform/TextCase.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace cu {
namespace {

// Registration and creation happen on the main thread; the lock only keeps
// a stray caller from another thread from tearing the maps.
std::mutex RegistryLock;
// Keys are upper-cased "LIBRARY.CLASS" texts, so library "Core" with class "Parser" is stored as
// "CORE.PARSER" and found in any letter case.
std::map<std::string, GUID>& ClassNames() {
    static std::map<std::string, GUID> m;
    return m;
}
std::map<std::string, std::string>& ClassLibraries() {
    static std::map<std::string, std::string> m;
    return m;
}

[[noreturn]] void ClassNotRegistered(const std::string& what) {
    throw EOleSysError("Класс " + what + " не зарегистрирован.", REGDB_E_CLASSNOTREG);
}

// The in-process server of a class in the machine-wide registration.
std::string RegisteredServer(const GUID& classID) {
    TRegistry reg;
    reg.SetRootKey(TRegRoot::LocalMachine);
    reg.SetAccess(KEY_READ_MASK);
    if (!reg.OpenKey("\\Software\\Classes\\CLSID\\" + GUIDToString(classID) + "\\InprocServer32",
                     false))
        return {};
    return reg.ValueExists("") ? reg.ReadString("") : std::string();
}

// The folder with each part that does not exist as written matched to an
// existing folder without regard to letter case: masks come from
// configurations written for Windows, where case does not matter. A part
// found in neither way is kept, so nothing will match below it.
std::string ResolveFolderCase(const std::filesystem::path& folder) {
    // Each part is looked up inside the parent already resolved. With "/opt/app/bin" on disk,
    // "/opt/App/BIN" first turns "App" into "app", and only then can "BIN" be found there as
    // "bin".
    std::filesystem::path out;
    for (const std::filesystem::path& part : folder) {
        std::filesystem::path next = out / part;
        // An exact match wins over one that differs in case, which matters where two folders
        // differ only in case.
        if (!part.has_filename() || part == "." || part == ".." ||
            DirectoryExists(PathText(next))) {
            out = std::move(next);
            continue;
        }
        try {
            for (const TDirEntry& e : ListFolder(PathText(out)))
                if (e.Stat.IsDir && SameText(e.Name, PathText(part))) {
                    next = out / PathOf(e.Name);
                    break;
                }
        } catch (const EOSError&) {
            // An unreadable folder: the part stays as written.
        }
        out = std::move(next);
    }
    return PathText(out);
}

} // namespace

TTypeLibrary LoadTypeLibrary(const std::string& fileName) {
    void* module = nullptr;
    try {
        module = LoadPluginModule(fileName);
    } catch (const EOSError& e) {
        // The loader's own message is kept, while the code becomes the one callers expect for an
        // unreadable library.
        throw EOleSysError(e.Message, TYPE_E_CANTLOADLIBRARY);
    }
    TDllGetTypeLib describe = nullptr;
    try {
        describe = reinterpret_cast<TDllGetTypeLib>(PluginSymbol(module, DllGetTypeLibName));
    } catch (const EOSError&) {
        OleError(TYPE_E_CANTLOADLIBRARY);
    }
    const TTypeLibInfo* info = describe();
    // The version is checked before the entries are read, since another format may lay them out
    // differently.
    if (info == nullptr || info->FormatVersion != TypeLibFormatVersion || info->Name == nullptr)
        OleError(TYPE_E_CANTLOADLIBRARY);
    TTypeLibrary lib;
    lib.Name = info->Name;
    for (uint32_t i = 0; i < info->EntryCount; ++i) {
        const TTypeLibEntry& e = info->Entries[i];
        // Names are copied into strings, so the result does not point into the module. A null name
        // becomes an empty one because std::string cannot be built from null.
        lib.Entries.push_back({e.Kind, e.Name != nullptr ? e.Name : "", e.Guid});
    }
    return lib;
}

void RegisterTypeLibClasses(const std::string& libFileName) {
    // Loading comes before the lock, and a library that fails to load leaves both tables
    // unchanged.
    const TTypeLibrary lib = LoadTypeLibrary(libFileName);
    std::lock_guard<std::mutex> g(RegistryLock);
    for (const TTypeLibClassEntry& e : lib.Entries) {
        if (e.Kind != TKIND_COCLASS)
            continue;
        // A name given a new GUID replaces the old one here, but the old GUID keeps its entry in
        // ClassLibraries and can still be created by GUID.
        ClassNames()[UpperCaseText(lib.Name + "." + e.Name)] = e.Guid;
        ClassLibraries()[GUIDToString(e.Guid)] = libFileName;
    }
    WriteLog("Classes of " + lib.Name + " registered from " + libFileName);
}

void RegisterTypeLibFolder(const std::string& folder, const std::string& mask) {
    std::string m = mask;
    for (char& c : m)
        if (c == '\\')
            c = '/';
    const std::filesystem::path maskPath = PathOf(m);
    std::filesystem::path dir =
        folder.empty() ? std::filesystem::path() : PathOf(NormalizeNativePath(folder));
    // An absolute mask path replaces the folder instead of being appended, as operator/= does for
    // absolute paths.
    dir /= maskPath.parent_path();
    // Recorded with the folder as it is now: the current folder a relative
    // mask was meant for may change before objects are created.
    const std::string base =
        ResolveFolderCase(std::filesystem::absolute(dir.empty() ? "." : dir).lexically_normal());
    std::vector<TDirEntry> entries;
    try {
        entries = ListFolder(base);
    } catch (const EOSError&) {
        return; // no such folder: nothing matches
    }
    // Only the last part of the mask is matched as a pattern: "Ext\*.dll" looks for "*.dll" in the
    // folder "Ext".
    const std::string nameMask = PathText(maskPath.filename());
    // Only the listing above tolerates errors. A library that fails here ends the call with its
    // exception, and those before it stay registered.
    for (const TDirEntry& e : entries)
        if (!e.Stat.IsDir && MatchesMask(e.Name, nameMask))
            RegisterTypeLibClasses(JoinPath(base, e.Name));
}

GUID ClassNameToGUID(const std::string& name) {
    std::lock_guard<std::mutex> g(RegistryLock);
    auto it = ClassNames().find(UpperCaseText(name));
    if (it == ClassNames().end())
        ClassNotRegistered(name);
    return it->second;
}

bool FindClassLibrary(const GUID& classID, std::string& libFile) {
    std::lock_guard<std::mutex> g(RegistryLock);
    auto it = ClassLibraries().find(GUIDToString(classID));
    // An unknown class empties the output, so no earlier file name is left in it.
    libFile = it == ClassLibraries().end() ? std::string() : it->second;
    return it != ClassLibraries().end();
}

TComPtr<IUnknown> CreateComObjectFromLib(const GUID& classID, const std::string& libFile) {
    try {
        void* module = FindPluginModule(libFile);
        if (module == nullptr)
            module = LoadPluginModule(libFile);
        auto getClassObject =
            reinterpret_cast<TDllGetClassObject>(PluginSymbol(module, DllGetClassObjectName));
        TComPtr<IClassFactory> factory;
        // A success code without a factory counts as a failure too.
        if (Failed(getClassObject(&classID, &IClassFactory::IID, factory.PutVoid())) || !factory)
            throw EOleSysError(
                "Не найдена подходящая class factory. Возможно, класс неправильно зарегистрирован",
                CLASS_E_CLASSNOTAVAILABLE);
        TComPtr<IUnknown> object;
        const HRESULT hr = factory->CreateInstance(nullptr, IUnknown::IID, object.PutVoid());
        if (Failed(hr))
            OleError(hr);
        if (!object)
            OleError(E_POINTER);
        return object;
    } catch (Exception& e) {
        // The exception is changed by reference and rethrown with a bare throw, so its type and
        // the ErrorCode of an EOleSysError survive with the added text.
        e.Message += "\r\rОшибка при создании COM-объекта:\rБиблиотека: " + libFile +
                     "\rКласс: " + GUIDToString(classID);
        throw;
    }
}

TComPtr<IUnknown> CreateComObjectEx(const GUID& classID) {
    std::string libFile;
    if (FindClassLibrary(classID, libFile))
        return CreateComObjectFromLib(classID, libFile);
    // Failures on this path are only logged and end as "not registered", whereas a recorded
    // library's failure above goes straight to the caller.
    try {
        const std::string server = RegisteredServer(classID);
        if (!server.empty())
            return CreateComObjectFromLib(classID, server);
    } catch (const std::exception& e) {
        WriteLog("Class " + GUIDToString(classID) + " from the machine registration: " + e.what());
    }
    ClassNotRegistered(GUIDToString(classID));
}

TComPtr<IUnknown> CreateComObjectByName(const std::string& name) {
    return CreateComObjectEx(ClassNameToGUID(name));
}

} // namespace cu
