#include "platform/FileSystem.h"

// What every system's file layer answers the same way from GetFileStat.

namespace cu {

bool FileExists(const std::string& path) {
    TFileStat st;
    return GetFileStat(path, st) && !st.IsDir;
}

bool DirectoryExists(const std::string& path) {
    TFileStat st;
    return GetFileStat(path, st) && st.IsDir;
}

} // namespace cu
