#pragma once

// Helpers shared by the test suites: a temporary folder per test and a
// per-user environment (HOME, XDG_*, TMPDIR) moved into it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cu::test {

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "cu-test-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        FPath = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old, FHad = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (FHad)
            setenv(FName.c_str(), FOld.c_str(), 1);
        else
            unsetenv(FName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string FName, FOld;
    bool FHad = false;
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

inline std::string Tool(const std::string& name) {
    return std::string(CU_TOOLS_DIR) + "/" + name;
}

} // namespace cu::test
