/*
 * Keeps the process-wide hook table, built on the first call.
 */
#include "updater/UpdaterHooks.h"

namespace cu {

TUpdaterHooks& UpdaterHooks() {
    static TUpdaterHooks hooks;
    return hooks;
}

} // namespace cu
