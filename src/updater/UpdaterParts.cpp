#include "updater/UpdaterHooks.h"
#include "updater/Updater_Params.h"

namespace cu {

// Each part of the program that the run sequence reaches registers itself
// here, one line per part.
void InstallUpdaterParts() {
    [[maybe_unused]] TUpdaterHooks& hooks = UpdaterHooks();
    InstallUpdaterParamsPart(hooks);
}

} // namespace cu
