#pragma once

#include "lib/PluginInterop.h"
#include "lib/plugin/PluginAbi.h"

#include <string>
#include <vector>

namespace cu {

// Registration-free classes of plug-in libraries. At start the program reads
// the self-description of its libraries and records which class lives in
// which file under which name; objects are then created straight from the
// file through its class factory, and only classes not recorded go through
// the machine-wide class registration (the registry store's
// HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{GUID}\InprocServer32).
// Registrations only add or replace (last one wins); modules loaded for
// creation stay loaded.

struct TTypeLibClassEntry {
    TTypeKind Kind = TKIND_COCLASS;
    std::string Name;
    GUID Guid;
};

struct TTypeLibrary {
    std::string Name;
    std::vector<TTypeLibClassEntry> Entries;
};

// The self-description of the plug-in in FileName; a file that cannot be
// loaded or describes nothing raises EOleSysError or EOSError.
TTypeLibrary LoadTypeLibrary(const std::string& fileName);
// Records every class of the file under LibraryName.ClassName.
void RegisterTypeLibClasses(const std::string& libFileName);
// RegisterTypeLibClasses for every file matching Mask in Folder (the
// current folder when Folder is empty). A mask may name sub-folders with
// "\" or "/". The first failing file ends the loop.
void RegisterTypeLibFolder(const std::string& folder, const std::string& mask);

// Raises "Класс <name> не зарегистрирован." for an unknown name.
GUID ClassNameToGUID(const std::string& name);
bool FindClassLibrary(const GUID& classID, std::string& libFile);

TComPtr<IUnknown> CreateComObjectFromLib(const GUID& classID, const std::string& libFile);
TComPtr<IUnknown> CreateComObjectEx(const GUID& classID);
TComPtr<IUnknown> CreateComObjectByName(const std::string& name);

} // namespace cu
