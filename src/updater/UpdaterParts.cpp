#include "updater/UpdaterHooks.h"

namespace cu {

// Each part of the program that the run sequence reaches registers itself
// here, one line per part.
void InstallUpdaterParts() {
    [[maybe_unused]] TUpdaterHooks& hooks = UpdaterHooks();
}

} // namespace cu
