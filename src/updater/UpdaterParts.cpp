#include "updater/ClientEnvironment.h"
#include "updater/ServerLibraryPart.h"
#include "updater/ServerPart.h"
#include "updater/UpdateFromShare.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

namespace cu {

// Each part of the program that the run sequence reaches registers itself
// here, one line per part.
void InstallUpdaterParts() {
    [[maybe_unused]] TUpdaterHooks& hooks = UpdaterHooks();
    InstallUpdaterParamsPart(hooks);
    InstallShareEnginePart(hooks);
    InstallServerPart(hooks);
    InstallServerLibraryPart(hooks);
    hooks.PrepareClientStart = [](const std::string& clientExePath) {
        PrepareClientStart(clientExePath, nullptr);
    };
    hooks.IsClientRunning = [] { return IsClientRunning(false); };
}

} // namespace cu
