#pragma once

#include "TestEnv.h"
#include "lib/ProductVars.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cu::sharetest {

// A temporary folder removed with everything in it when the test ends.
struct TempDir {
    std::filesystem::path path;
    // In `base` when given (a memory-backed folder), else the system's
    // temporary folder.
    explicit TempDir(const std::filesystem::path& base = {})
        : path(test::MakeTempFolder("cu-upd-", base)) {}
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string str() const { return PathText(path); }
    std::string operator/(const std::string& rel) const { return JoinPath(str(), rel); }
};

// Sends the log to a folder of the test for as long as it lives.
struct LogToFolder {
    std::string saved = LogDir;
    explicit LogToFolder(const std::string& folder) {
        ForceDirectories(folder);
        LogDir = JoinPath(folder, "");
    }
    ~LogToFolder() { LogDir = saved; }
    LogToFolder(const LogToFolder&) = delete;
    LogToFolder& operator=(const LogToFolder&) = delete;
};

// Paths are UTF-8 text, as the updater's own.
inline void WriteFile(const std::string& path, const std::string& text,
                      int64_t mtimeSec = 1600000000) {
    std::filesystem::create_directories(PathOf(path).parent_path());
    std::ofstream(PathOf(path), std::ios::binary | std::ios::trunc) << text;
    SetFileTimeNs(path, mtimeSec * 1000000000);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace cu::sharetest
