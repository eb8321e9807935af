#pragma once

// Helpers shared by the test suites: a temporary folder per test and a
// per-user environment (HOME, XDG_*, TMPDIR) moved into it.

#include "platform/Environment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cu::test {

// A new, empty folder under `base` (by default the system temporary folder),
// named from `prefix` and a random part; aborts the test program when none
// can be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix,
                                            const std::filesystem::path& in = {}) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = in.empty() ? std::filesystem::temp_directory_path() : in;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto p = base / (prefix + std::to_string(random() % 1000000000000ULL));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec))
            return p;
        if (ec)
            break;
    }
    std::abort();
}

class TempDir {
public:
    TempDir() : FPath(MakeTempFolder("cu-test-")) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
    // Puts a file with these bytes into the folder.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        const auto p = FPath / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path FPath;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : FName(name), FOld(GetEnvironmentValue(name)) {
        SetEnvironmentValue(FName, value);
    }
    ~ScopedEnv() {
        if (FOld)
            SetEnvironmentValue(FName, *FOld);
        else
            RemoveEnvironmentValue(FName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// A temporary folder that is the user's home and every XDG folder.
class UserEnv {
public:
    UserEnv()
        : FHome("HOME", FDir.Path().string()), FData("XDG_DATA_HOME", FDir / "data"),
          FConfig("XDG_CONFIG_HOME", FDir / "config"), FRuntime("XDG_RUNTIME_DIR", FDir / "run"),
          FTmp("TMPDIR", FDir / "tmp") {
        for (const char* d : {"data", "config", "run", "tmp"})
            std::filesystem::create_directories(FDir.Path() / d);
        std::filesystem::permissions(FDir.Path() / "run", std::filesystem::perms::owner_all);
    }
    const TempDir& Dir() const { return FDir; }

private:
    TempDir FDir;
    ScopedEnv FHome, FData, FConfig, FRuntime, FTmp;
};

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The NUL-separated argument file that tools/print_args writes.
inline std::vector<std::string> ReadArgs(const std::filesystem::path& p) {
    std::vector<std::string> args;
    const std::string text = ReadFile(p);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return args;
}

// A test tool's program, with the platform's executable suffix.
inline std::string Tool(const std::string& name) {
    return std::string(CU_TOOLS_DIR) + "/" + name + CU_EXE_SUFFIX;
}

} // namespace cu::test
