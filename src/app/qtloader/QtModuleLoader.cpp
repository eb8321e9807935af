// Linux: the windowed front end is the Qt module, looked for beside the
// program and then in the folder the build installs it to.
#include "app/GraphicalUi.h"
#include "app/GraphicalUiModule.h"
#include "app/qtloader/DisplayCheck.h"
#include "lib/Log.h"
#include "platform/FileSystem.h"
#include "platform/PluginLibrary.h"
#include "platform/Process.h"

#include <string>
#include <vector>

namespace cu {
namespace {

constexpr const char* ModuleFileName = "updater-qt.so";

} // namespace

bool GraphicalUiAvailable() {
    return DisplayReachable();
}

std::shared_ptr<void> InstallGraphicalUi(int& argc, char** argv) {
    std::string why = "is neither beside the program nor in " CU_QT_MODULE_DIR;
    for (const std::string& folder :
         std::vector<std::string>{ExtractFileDir(ExecutablePath()), CU_QT_MODULE_DIR}) {
        const std::string path = JoinPath(folder, ModuleFileName);
        if (!FileExists(path))
            continue;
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
        break;
    }
    // The log has no folder yet: the line waits for it.
    WriteLogOnceReady("Messages and progress go to the terminal: the window module " +
                      std::string(ModuleFileName) + " " + why);
    return nullptr;
}

} // namespace cu
