/*
 * Sets the product globals. ProductDir must be assigned before RegistryRoot, which is built from
 * it, and RegistryRoot before its copy.
 */
#include "updater/UpdaterProductVars.h"

#include "lib/ProductVars.h"

namespace cu {

void InitUpdaterVars() {
    ProductDir = "ClientUpdater";
    ProductTitle = "ClientUpdater";
    ClientIniPath = "Yul2Clnt.ini";
    RegistryRoot = "\\Software\\Orvant\\" + ProductDir + "\\";
    ProductRegistryRoot = RegistryRoot;
    ClientExeName = "MainController.exe";
}

} // namespace cu
