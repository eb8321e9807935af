// The entry of the Qt front end as a module: the program calls it once it
// knows a window can be shown.
#include "app/GraphicalUiModule.h"
#include "app/qt/QtUi.h"
#include "platform/PluginExport.h"

#include <QApplication>

#include <exception>

CU_PLUGIN_EXPORT bool CuInstallWindowedUi(int* argc, char** argv, std::shared_ptr<void>* keep,
                                          std::string* error) {
    try {
        *keep = std::shared_ptr<QApplication>(cu::InstallQtUi(*argc, argv));
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
