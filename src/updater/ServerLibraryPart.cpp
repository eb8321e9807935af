#include "updater/ServerLibraryPart.h"

#include "lib/Log.h"
#include "lib/PluginClasses.h"
#include "platform/PluginLibrary.h"
#include "updater/UpdaterHooks.h"

namespace cu {

void InstallServerLibraryPart(TUpdaterHooks& hooks) {
    hooks.RegisterLibraryClasses = [](const std::string& path) {
        // Only the ORB transport needs these classes; a library that cannot
        // describe itself is reported by that transport when it connects,
        // so an update over HTTP is not stopped by it.
        try {
            RegisterTypeLibClasses(path);
        } catch (const std::exception& e) {
            WriteLog(std::string("Classes of the server-interface library not registered: ") +
                     e.what());
        }
    };
    hooks.UnloadLibrary = [](const std::string& path) { UnloadPluginModule(path); };
}

} // namespace cu
