#pragma once

#include <string>

namespace cu {

// Plug-in shared libraries loaded by path. A module loaded here stays loaded
// (one reference, however often it is asked for) until UnloadPluginModule.
// Failures raise EOSError with the loader's own message.
void* LoadPluginModule(const std::string& path);
// The module when it was loaded here, else null.
void* FindPluginModule(const std::string& path);
// The exported symbol; raises when the module does not export it.
void* PluginSymbol(void* module, const char* name);
// Drops the reference taken by LoadPluginModule; false when the module was
// not loaded here. The loader may keep a module that cannot be unloaded.
bool UnloadPluginModule(const std::string& path);

// A module of the program itself: `fileName` beside the program, else in
// `installedDir` (where the build installs it); empty when in neither.
std::string FindProgramModule(const std::string& fileName, const std::string& installedDir);

} // namespace cu
