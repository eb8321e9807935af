#pragma once

#include <string>

// The system's loader under the plug-in registry of PluginLibrary.h, one
// implementation per platform.
namespace cu::loader {

// One key per file however its path is written.
std::string ModuleKey(const std::string& path);
// Loads the file itself (never a namesake on the loader's search path);
// raises EOSError with the loader's own message.
void* Open(const std::string& path);
// A library of the system by its file name, found where the system's
// loader looks, for one that only some features need and that is loaded
// when one of them is first used; raises EOSError with the loader's message.
void* OpenSystem(const std::string& name);
void Close(void* module);

} // namespace cu::loader
