#pragma once

#include <string>

namespace cu {

// Product variables shared by the client's executables. They hold the
// library's defaults until a program sets its own values at start.
extern std::string ProductDir;
extern std::string ProductTitle;
extern std::string ClientExeName;
extern std::string RegistryRoot;
// The product's key before the client's version and instance name are added
// to RegistryRoot: for what must hold across client versions.
extern std::string ProductRegistryRoot;
extern std::string ClientIniPath;
extern std::string InstancePrefix;
extern std::string RegName;
extern std::string CacheName;
extern std::string LogSuffix; // suffix of the log file name
extern std::string LogDir;    // ends with "/" once InitLogDir ran

} // namespace cu
