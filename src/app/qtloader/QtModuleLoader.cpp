// Linux: the windowed front end is the Qt module, looked for beside the
// program and then in the folder the build installs it to.
#include "app/GraphicalUi.h"
#include "app/GraphicalUiModule.h"
#include "app/qtloader/DisplayCheck.h"
#include "lib/Log.h"
#include "platform/PluginLibrary.h"

#include <string>

namespace cu {
namespace {

constexpr const char* ModuleFileName = "updater-qt.so";

} // namespace

bool GraphicalUiAvailable() {
    return DisplayReachable();
}

std::shared_ptr<void> InstallGraphicalUi(int& argc, char** argv) {
    std::string why = "is neither beside the program nor in " CU_MODULE_DIR;
    if (const std::string path = FindProgramModule(ModuleFileName, CU_MODULE_DIR); !path.empty()) {
        try {
            auto entry = reinterpret_cast<TWindowedUiEntry>(
                PluginSymbol(LoadPluginModule(path), WindowedUiEntryName));
            std::shared_ptr<void> keep;
            if (entry(&argc, argv, &keep, &why))
                return keep;
            why = "(" + path + ") failed: " + why;
        } catch (const std::exception& e) {
            why = "(" + path + ") cannot be loaded: " + e.what();
        }
    }
    // The log has no folder yet: the line waits for it.
    WriteLogOnceReady("Messages and progress go to the terminal: the window module " +
                      std::string(ModuleFileName) + " " + why);
    return nullptr;
}

} // namespace cu
