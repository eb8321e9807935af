#pragma once

#include "lib/ProductVars.h"
#include "platform/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cu::sharetest {

// A temporary folder removed with everything in it when the test ends.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& base = "/tmp") {
        std::string tmpl = base + "/cu-upd-XXXXXX";
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string str() const { return path.string(); }
    std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

// Sends the log to a folder of the test for as long as it lives.
struct LogToFolder {
    std::string saved = LogDir;
    explicit LogToFolder(const std::string& folder) {
        std::filesystem::create_directories(folder);
        LogDir = folder + "/";
    }
    ~LogToFolder() { LogDir = saved; }
    LogToFolder(const LogToFolder&) = delete;
    LogToFolder& operator=(const LogToFolder&) = delete;
};

inline void WriteFile(const std::string& path, const std::string& text,
                      int64_t mtimeSec = 1600000000) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    SetFileTimeNs(path, mtimeSec * 1000000000);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace cu::sharetest
