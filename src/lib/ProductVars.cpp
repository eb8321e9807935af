/*
 * Defines the shared product strings and their starting values. ProductRegistryRoot copies
 * RegistryRoot at start-up, so it must stay below it.
 */
#include "lib/ProductVars.h"

namespace cu {

std::string ProductDir = "YUL2";
std::string ProductTitle = "Ядро";
std::string ClientExeName = "MainController.exe";
std::string RegistryRoot = "\\Software\\Orvant\\YUL2\\";
std::string ProductRegistryRoot = RegistryRoot;
std::string ClientIniPath = "yul2clnt.ini";
std::string InstancePrefix;
std::string RegName;
std::string CacheName;
std::string LogSuffix;
std::string LogDir;

} // namespace cu
