#include "lib/KsComObj.h"
#include "platform/PluginLibrary.h"
#include "updater/Client_Start.h"
#include "updater/UpdateFromShare.h"
#include "updater/ServerPart.h"
#include "updater/UpdaterHooks.h"
#include "updater/Updater_Params.h"

namespace cu {

// Each part of the program that the run sequence reaches registers itself
// here, one line per part.
void InstallUpdaterParts() {
    [[maybe_unused]] TUpdaterHooks& hooks = UpdaterHooks();
    InstallUpdaterParamsPart(hooks);
    InstallShareEnginePart(hooks);
    InstallServerPart(hooks);
    hooks.PrepareClientStart = [](const std::string& clientExePath) {
        PrepareClientStart(clientExePath, nullptr);
    };
    hooks.IsClientRunning = [] { return IsClientRunning(false); };
    hooks.RegisterLibraryClasses = [](const std::string& path) { RegisterTypeLibClasses(path); };
    hooks.UnloadLibrary = [](const std::string& path) { UnloadPluginModule(path); };
}

} // namespace cu
